#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tavex {

// Accepts a single file-name component unchanged: not empty, not "." or "..", and free of '/',
// '\' and NUL. Leading dots, blanks, non-ASCII text and any length pass. The refusal is
// refused "not a file name: {quoted name}".
Result<std::string> check_file_name(std::string_view name);

// The last component of the path that names something, as lossy UTF-8 text: "." and trailing
// separators name nothing, and the root or a path that ends in ".." has no last component
// (empty). Nothing is resolved on the disk.
std::string last_component(const std::filesystem::path& path);

}  // namespace tavex
