/*
 * Folding touches only the bytes 'A' to 'Z', so the bytes of UTF-8 multi-byte sequences, all 0x80
 * or above, pass through unchanged.
 */
#include "core/text/ascii.hpp"

#include <algorithm>

namespace tavex {
namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), fold);
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // std::ranges::equal compares the lengths too, so texts of different sizes are never equal.
  return std::ranges::equal(a, b, [](char x, char y) { return fold(x) == fold(y); });
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool is_header_text_byte(char c) {
  // The cast to unsigned makes bytes from 0x80 up compare as large values rather than negative
  // ones, so they fail the range test.
  const auto b = static_cast<unsigned char>(c);
  return b == '\t' || (b >= 0x20 && b <= 0x7e);
}

bool is_header_text(std::string_view value) { return std::ranges::all_of(value, is_header_text_byte); }

}  // namespace tavex
