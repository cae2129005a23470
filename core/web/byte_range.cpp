#include "core/web/byte_range.hpp"

#include <fmt/format.h>

#include <charconv>

namespace tavex {
namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool unit_is_bytes(std::string_view unit) {
  constexpr std::string_view kBytes = "bytes";
  if (unit.size() != kBytes.size()) return false;
  for (size_t i = 0; i < unit.size(); ++i) {
    if ((unit[i] | 0x20) != kBytes[i]) return false;
  }
  return true;
}

// A run of decimal digits only; nullopt for anything else, an empty text or an overflow.
std::optional<uint64_t> digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ByteRange byte_range(std::optional<std::string_view> header, uint64_t size) {
  const ByteRange whole{ByteRange::Kind::Whole, 0, size};
  const ByteRange unsatisfiable{ByteRange::Kind::Unsatisfiable, 0, 0};
  if (!header) return whole;
  const size_t equals = header->find('=');
  if (equals == std::string_view::npos || !unit_is_bytes(trim_blanks(header->substr(0, equals)))) return whole;
  const std::string_view spec = trim_blanks(header->substr(equals + 1));
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view first_text = spec.substr(0, dash);
  const std::string_view last_text = spec.substr(dash + 1);

  if (first_text.empty()) {
    const auto suffix = digits(last_text);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return unsatisfiable;
    const uint64_t length = std::min(*suffix, size);
    return {ByteRange::Kind::Partial, size - length, length};
  }
  const auto first = digits(first_text);
  if (!first) return whole;
  uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const auto given = digits(last_text);
    if (!given || *given < *first) return whole;
    last = std::min(last, *given);
  }
  if (*first >= size) return unsatisfiable;
  return {ByteRange::Kind::Partial, *first, last - *first + 1};
}

std::string content_range(const ByteRange& range, uint64_t size) {
  if (range.kind == ByteRange::Kind::Partial) {
    return fmt::format("bytes {}-{}/{}", range.offset, range.offset + range.length - 1, size);
  }
  return fmt::format("bytes */{}", size);
}

}  // namespace tavex
