/*
 * Each digest byte becomes two characters looked up in a sixteen-digit table.
 */
#include "core/text/hex_digest.hpp"

namespace tavex {

std::string hex_digest(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (const uint8_t byte : digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

}  // namespace tavex
