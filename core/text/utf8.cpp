/*
 * decode is the one validator: is_valid and lossy both step through a text with it, and lossy asks
 * broken_length how far to skip when it fails.
 */
#include "core/text/utf8.hpp"

#include <cstdint>

namespace tavex::utf8 {

size_t decode(std::string_view s, size_t at, char32_t& cp) {
  const auto b0 = static_cast<uint8_t>(s[at]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // The lead byte sets the length; C0, C1 and F5 to FF never start a sequence, which already
  // refuses the two-byte overlong forms.
  const size_t len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 && b0 < 0xF0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  if (len == 0 || at + len > s.size()) return 0;
  // The mask keeps the lead byte's payload bits: for a three-byte lead, 0xFF >> 4 is 0x0F.
  char32_t value = b0 & (0xFF >> (len + 1));
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[at + i]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // A three- or four-byte form whose value a shorter form could hold is overlong.
  const bool overlong = (len == 3 && value < 0x800) || (len == 4 && value < 0x10000);
  if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  cp = value;
  return len;
}

bool is_valid(std::string_view text) {
  char32_t cp = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t len = decode(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

namespace {
// How many bytes of a broken sequence one replacement character stands for: the longest
// prefix of a valid sequence (the "maximal subpart" rule), at least one byte.
size_t broken_length(std::string_view s, size_t at) {
  const auto b0 = static_cast<uint8_t>(s[at]);
  size_t need = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 && b0 < 0xF0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 1;
  size_t n = 1;
  // Counts continuation bytes while each lies in the range valid at its position, stopping at the
  // end of the text.
  while (n < need && at + n < s.size()) {
    const auto b = static_cast<uint8_t>(s[at + n]);
    uint8_t lo = 0x80, hi = 0xBF;
    if (n == 1) {
      // The narrowed second-byte ranges refuse overlongs after E0 and F0, surrogates after ED and
      // values past U+10FFFF after F4.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    if (b < lo || b > hi) break;
    ++n;
  }
  return n;
}
}  // namespace

std::string lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t cp = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t len = decode(text, i, cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += broken_length(text, i);
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace tavex::utf8
