/*
 * Reads version texts in two ways. parse_version and compare_versions are lenient: they turn any
 * text into numeric pieces and an optional release-candidate number. normalize_version accepts
 * only the release form and otherwise gives the empty text. All three drop one leading "v" through
 * without_v and split the core at the first "-".
 */
#include "core/update/release/version.hpp"

#include <algorithm>

#include "core/text/decimal.hpp"
#include "core/text/split.hpp"

namespace tavex::update {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view without_v(std::string_view text) { return strip_v_prefix(text).value_or(text); }

}  // namespace

std::optional<std::string_view> strip_v_prefix(std::string_view text) {
  if (text.starts_with('v')) return text.substr(1);
  return std::nullopt;
}

std::optional<uint64_t> next_version_part(std::string_view piece) { return parse_decimal_u64(piece); }

ParsedVersion parse_version(std::string_view text) {
  text = without_v(text);
  const size_t dash = text.find('-');
  // With no "-", dash is npos and substr keeps the whole text as the core.
  const std::string_view core = text.substr(0, dash);
  ParsedVersion parsed;
  // An unreadable piece counts 0, so "1.x.3" parses as parts 1, 0, 3.
  for (const std::string_view piece : split(core, '.')) parsed.parts.push_back(next_version_part(piece).value_or(0));
  if (dash != std::string_view::npos) {
    const std::string_view suffix = text.substr(dash + 1);
    // Any other suffix, such as "beta.1", leaves rc empty, so the version compares as a release.
    if (suffix.starts_with("rc.")) parsed.rc = next_version_part(suffix.substr(3));
  }
  return parsed;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  const ParsedVersion pa = parse_version(a);
  const ParsedVersion pb = parse_version(b);
  const size_t n = std::max(pa.parts.size(), pb.parts.size());
  for (size_t i = 0; i < n; ++i) {
    const uint64_t x = i < pa.parts.size() ? pa.parts[i] : 0;
    const uint64_t y = i < pb.parts.size() ? pb.parts[i] : 0;
    if (x != y) return x <=> y;
  }
  // Two candidates of the same core order by their rc numbers, so rc.10 ranks above rc.2.
  if (pa.rc && pb.rc) return *pa.rc <=> *pb.rc;
  if (pa.rc) return std::strong_ordering::less;
  if (pb.rc) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

std::string normalize_version(std::string_view text) {
  text = without_v(text);
  const size_t dash = text.find('-');
  const std::string_view core = text.substr(0, dash);
  const std::vector<std::string_view> pieces = split(core, '.');
  if (pieces.size() != 3 || !std::all_of(pieces.begin(), pieces.end(), all_digits)) return {};
  // A lone trailing "-" gives back the core alone, so "v1.2.3-" becomes "1.2.3".
  if (dash == std::string_view::npos || dash + 1 == text.size()) return std::string(core);
  const std::string_view suffix = text.substr(dash + 1);
  // The rc digits stay as written, so "1.2.3-rc.07" is kept as it is.
  if (suffix.starts_with("rc.") && all_digits(suffix.substr(3))) return std::string(core) + "-" + std::string(suffix);
  return {};
}

}  // namespace tavex::update
