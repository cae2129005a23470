/*
 * trim_white_space decodes characters at each end and drops them while they are Unicode white
 * space; trim_blanks drops only ASCII spaces and tabs, byte by byte.
 */
#include "core/text/white_space.hpp"

#include "core/text/utf8.hpp"

namespace tavex {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  char32_t c = 0;
  while (!text.empty()) {
    const size_t length = utf8::decode(text, 0, c);
    // An invalid sequence counts as a character that is not white space and ends the trimming at
    // the front.
    if (length == 0 || !is_white_space(c)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // A UTF-8 character is at most 4 bytes; find where the last one begins.
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const size_t length = utf8::decode(text, start, c);
    // The last character must decode and end exactly at the end of the text; a stray continuation
    // byte or a cut-off sequence there stops the trimming.
    if (length == 0 || start + length != text.size() || !is_white_space(c)) break;
    text.remove_suffix(length);
  }
  return text;
}

std::string_view trim_blanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace tavex
