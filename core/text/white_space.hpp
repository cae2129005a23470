#pragma once

#include <string_view>

namespace tavex {

// The text without the characters of the Unicode White_Space property at either end, read as
// UTF-8; trimming stops at the first byte that does not begin such a character.
std::string_view trim_white_space(std::string_view text);

// The text without spaces and tabs at either end: the optional white space around the parts of
// an HTTP header.
std::string_view trim_blanks(std::string_view text);

}  // namespace tavex
