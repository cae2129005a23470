#pragma once

#include <string>
#include <string_view>

namespace tavex {

// The text in double quotes as refusal texts show a name: a backslash before each '"' and '\',
// "\t" "\r" "\n" "\0" for those characters and "\u{hex}" for every other control character.
// Bytes that are not valid UTF-8 are written as "\x" and two hex digits.
std::string quoted(std::string_view text);

}  // namespace tavex
