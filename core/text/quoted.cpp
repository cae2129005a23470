/*
 * Walks the text one UTF-8 character at a time, escaping some characters and copying the rest byte
 * for byte.
 */
#include "core/text/quoted.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "core/text/utf8.hpp"

namespace tavex {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = utf8::decode(text, i, cp);
    // An undecodable byte is escaped on its own and the walk resumes at the next byte, so a lone
    // 0xff byte gives \xff.
    if (len == 0) {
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
