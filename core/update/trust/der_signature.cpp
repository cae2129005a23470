/*
 * Reads the DER SEQUENCE of two INTEGERs into two 32-byte numbers. DerReader is a forward-only
 * cursor: each read advances at_, and every method returns nullopt rather than read past the
 * bytes, so read_der_signature stops at the first failed read. The sequence length must equal the
 * bytes left after it, and nothing may remain after both integers.
 */
#include "core/update/trust/der_signature.hpp"

#include <algorithm>

namespace tavex::sig {
namespace {

constexpr size_t kShortest = 8;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;

// A cursor over the decoded bytes; every read stays inside them.
class DerReader {
 public:
  explicit DerReader(std::string_view bytes) : bytes_(bytes) {}

  // Cannot underflow, since at_ only advances through byte and content, which both stay inside
  // bytes_.
  size_t remaining() const { return bytes_.size() - at_; }

  std::optional<uint8_t> byte() {
    if (at_ >= bytes_.size()) return std::nullopt;
    return static_cast<uint8_t>(bytes_[at_++]);
  }

  // A length in the short form, or the long form with one or two bytes.
  std::optional<size_t> length() {
    const auto first = byte();
    if (!first) return std::nullopt;
    if (*first < 0x80) return *first;
    // Only one or two length bytes are taken; 0x80 and longer forms are refused.
    if (*first != 0x81 && *first != 0x82) return std::nullopt;
    const int count = *first - 0x80;
    size_t value = 0;
    for (int i = 0; i < count; ++i) {
      const auto next = byte();
      if (!next) return std::nullopt;
      // With at most two bytes the value stays below 65536, so 0x82 0x01 0x00 gives 256.
      value = (value << 8) | *next;
    }
    return value;
  }

  std::optional<std::string_view> content(size_t length) {
    // Comparing with remaining, rather than adding to at_, keeps a huge length from wrapping
    // around.
    if (length > remaining()) return std::nullopt;
    const std::string_view out = bytes_.substr(at_, length);
    at_ += length;
    return out;
  }

  // One INTEGER as a 32-byte number.
  std::optional<Scalar> integer() {
    if (byte() != kInteger) return std::nullopt;
    const auto size = length();
    if (!size) return std::nullopt;
    auto digits = content(*size);
    if (!digits) return std::nullopt;
    // A leading zero byte is dropped only when it makes the 33rd byte, so a 32-byte number with
    // its top bit set still fits.
    if (digits->size() == 33 && digits->front() == '\0') digits->remove_prefix(1);
    if (digits->size() > 32) return std::nullopt;
    Scalar value{};
    // Right-aligns the digits: 3 content bytes fill the last 3 of the 32, and the rest stay zero.
    std::copy(digits->begin(), digits->end(), value.end() - static_cast<std::ptrdiff_t>(digits->size()));
    return value;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

}  // namespace

std::optional<DerSignature> read_der_signature(std::string_view bytes) {
  if (bytes.size() < kShortest) return std::nullopt;
  DerReader reader(bytes);
  if (reader.byte() != kSequence) return std::nullopt;
  const auto sequence = reader.length();
  // Trailing bytes, or a length reaching past the end, both fail here.
  if (!sequence || *sequence != reader.remaining()) return std::nullopt;
  DerSignature out;
  for (Scalar* scalar : {&out.r, &out.s}) {
    const auto value = reader.integer();
    if (!value) return std::nullopt;
    *scalar = *value;
  }
  if (reader.remaining() != 0) return std::nullopt;
  return out;
}

}  // namespace tavex::sig
