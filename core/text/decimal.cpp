/*
 * Reads the digits one by one and refuses the text as soon as one more digit would overflow.
 */
#include "core/text/decimal.hpp"

namespace tavex {

std::optional<uint64_t> parse_decimal_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // With digit 6, a value of 1844674407370955161 exceeds (UINT64_MAX - 6) / 10 and is refused;
    // digit 5 still fits.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace tavex
