#pragma once
// The "asset://localhost/" address of a local file, both ways. Pure functions.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavex::core {

// "asset://localhost/" and the file's full path, byte by byte: A-Z a-z 0-9 "-" "." "_" "~"
// are copied, every other byte (also "/") is "%" and two upper-case hex digits.
std::string asset_url(const std::filesystem::path& file);

// The file an address names: what follows "asset://localhost/", up to the first "?" or "#",
// percent-decoded; a path that does not begin with "/" is taken from the root. nullopt for an
// address of another scheme or host, an empty path, or a decoded NUL byte.
std::optional<std::filesystem::path> asset_file(std::string_view address);

}  // namespace tavex::core
