#pragma once

#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tavex {

// Accepts a single file-name component unchanged: not empty, not "." or "..", and free of '/',
// '\' and NUL. Leading dots, blanks, non-ASCII text and any length pass. The refusal is
// refused "not a file name: {quoted name}".
Result<std::string> check_file_name(std::string_view name);

}  // namespace tavex
