/*
 * Reads a single "bytes=first-last" or "bytes=-suffix" Range header. A malformed or multi-part
 * header means the whole file, never an error. Only a zero suffix, a suffix on an empty file, or a
 * start at or past the end is unsatisfiable.
 */
#include "core/web/byte_range.hpp"

#include <fmt/format.h>

#include "core/text/ascii.hpp"
#include "core/text/decimal.hpp"
#include "core/text/white_space.hpp"

namespace tavex {
namespace {

// A run of decimal digits only (a range has no sign); nullopt for anything else, an empty text
// or an overflow.
std::optional<uint64_t> digits(std::string_view text) {
  // A leading plus is rejected here, before parse_decimal_u64 sees the text.
  if (text.starts_with('+')) return std::nullopt;
  return parse_decimal_u64(text);
}

}  // namespace

ByteRange byte_range(std::optional<std::string_view> header, uint64_t size) {
  const ByteRange whole{ByteRange::Kind::Whole, 0, size};
  const ByteRange unsatisfiable{ByteRange::Kind::Unsatisfiable, 0, 0};
  if (!header) return whole;
  const size_t equals = header->find('=');
  // The unit is matched without case and with blanks trimmed, so " Bytes =0-9" is accepted.
  if (equals == std::string_view::npos || !equals_ignoring_ascii_case(trim_blanks(header->substr(0, equals)), "bytes")) return whole;
  const std::string_view spec = trim_blanks(header->substr(equals + 1));
  // For a list such as "0-1,5-6", last_text is "1,5-6", which fails digits, so the whole file is
  // sent.
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view first_text = spec.substr(0, dash);
  const std::string_view last_text = spec.substr(dash + 1);

  if (first_text.empty()) {
    const auto suffix = digits(last_text);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return unsatisfiable;
    const uint64_t length = std::min(*suffix, size);
    // With size 1000, "-300" gives offset 700 and length 300, while "-5000" gives offset 0 and
    // length 1000.
    return {ByteRange::Kind::Partial, size - length, length};
  }
  const auto first = digits(first_text);
  if (!first) return whole;
  // With size 1000, "500-" ends at 999, giving length 500, and "500-2000" is clamped to 999 as
  // well.
  uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const auto given = digits(last_text);
    // A reversed range such as "9-3" is ignored and the whole file is sent.
    if (!given || *given < *first) return whole;
    last = std::min(last, *given);
  }
  // On an empty file even "0-" is unsatisfiable, since 0 >= 0.
  if (*first >= size) return unsatisfiable;
  return {ByteRange::Kind::Partial, *first, last - *first + 1};
}

std::string content_range(const ByteRange& range, uint64_t size) {
  if (range.kind == ByteRange::Kind::Partial) {
    // Offset 700, length 300 and size 1000 give "bytes 700-999/1000".
    return fmt::format("bytes {}-{}/{}", range.offset, range.offset + range.length - 1, size);
  }
  return fmt::format("bytes */{}", size);
}

}  // namespace tavex
