/*
 * Renders text as a double-quoted literal. Each valid UTF-8 sequence is copied through, unless it
 * is a quote, backslash, tab, CR, LF, NUL or another C0 or C1 control, which become escapes. Each
 * byte that starts no valid sequence becomes \xNN.
 */
#include "core/quoted.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace tavex {
namespace {

// Length of the UTF-8 sequence at `at` and its code point, or 0 when the bytes are not valid.
size_t decode_utf8(std::string_view s, size_t at, char32_t& cp) {
  const auto b0 = static_cast<uint8_t>(s[at]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // Lead bytes 0x80 to 0xC1 give 0, as do sequences that run past the end. The mask keeps 7 - len
  // payload bits, so C3 A9 yields 0x03, then 0x03 << 6 | 0x29 = 0xE9.
  size_t len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  if (len == 0 || at + len > s.size()) return 0;
  char32_t value = b0 & (0xFF >> (len + 1));
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[at + i]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  const bool overlong = (len == 3 && value < 0x800) || (len == 4 && value < 0x10000);
  if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  cp = value;
  return len;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = decode_utf8(text, i, cp);
    if (len == 0) {
      // A bad byte is escaped alone and decoding resumes at the next byte, so the bytes 61 FF come
      // out as a\xff.
      out += fmt::format("\\x{:02x}", static_cast<uint8_t>(text[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace tavex
