#include "core/update/trust/base64.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace tavex::sig {
namespace {

constexpr uint8_t kNotASymbol = 0xFF;

// The 6-bit value of a symbol of the standard alphabet, or kNotASymbol.
uint8_t symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return kNotASymbol;
}

std::string symbol_at(std::string_view prefix, std::string_view text, size_t offset) {
  return fmt::format("{} {} at offset {}", prefix, static_cast<unsigned char>(text[offset]), offset);
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  // The data symbols end where the final run of "=" begins; an "=" anywhere else is a symbol
  // out of place.
  size_t data_end = text.size();
  while (data_end > 0 && text[data_end - 1] == '=') --data_end;
  for (size_t i = 0; i < data_end; ++i)
    if (symbol_value(text[i]) == kNotASymbol) return fail(Error::signature(symbol_at("invalid symbol", text, i)));

  const size_t last_group = data_end % 4;
  if (last_group == 1) return fail(Error::signature("invalid length"));
  const size_t padding = text.size() - data_end;
  if (padding != (4 - last_group) % 4) return fail(Error::signature("invalid padding"));

  std::string out;
  out.reserve(data_end / 4 * 3 + 2);
  uint32_t bits = 0;
  int held = 0;
  for (size_t i = 0; i < data_end; ++i) {
    bits = (bits << 6) | symbol_value(text[i]);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  if ((bits & ((1u << held) - 1)) != 0) return fail(Error::signature(symbol_at("invalid last symbol", text, data_end - 1)));
  return out;
}

}  // namespace tavex::sig
