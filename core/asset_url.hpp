#pragma once

#include <filesystem>
#include <string>

namespace tavex::core {

// "asset://localhost/" and the file's full path, byte by byte: A-Z a-z 0-9 "-" "." "_" "~"
// are copied, every other byte (also "/") is "%" and two upper-case hex digits.
std::string asset_url(const std::filesystem::path& file);

}  // namespace tavex::core
