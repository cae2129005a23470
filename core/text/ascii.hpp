#pragma once
// The ASCII rules of protocol texts: letter case folded for names that ignore it, and the bytes
// of a header value that reads as text. Bytes outside ASCII are never folded.

#include <string>
#include <string_view>

namespace tavex {

// The text with A-Z turned to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// Equality and prefix once ASCII letters are folded on both sides.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

// A tab or a printable ASCII byte (0x20 to 0x7E).
bool is_header_text_byte(char c);
// A header value that reads as text: every byte a header text byte.
bool is_header_text(std::string_view value);

}  // namespace tavex
