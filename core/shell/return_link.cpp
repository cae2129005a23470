/*
 * Checks a sign-in return link and hands back its query only when the length, the characters and
 * the keys all pass.
 */
#include "core/shell/return_link.hpp"

#include <cstring>

#include "core/text/split.hpp"

namespace tavex::return_link {
namespace {

constexpr size_t kLongestLink = 1024;

bool allowed_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating NUL of its set, so '\0' must be excluded before the call.
  return c != '\0' && std::strchr("-_.~%=&+", c) != nullptr;
}

}  // namespace

std::optional<std::string_view> accepted_query(std::string_view link) {
  // A length at or below the prefix's length means an empty query, which is refused.
  if (link.size() <= kPrefix.size() || link.size() > kLongestLink || !link.starts_with(kPrefix)) return std::nullopt;
  const std::string_view query = link.substr(kPrefix.size());
  for (const char c : query) {
    if (!allowed_char(c)) return std::nullopt;
  }
  bool has_provider = false;
  for (const std::string_view piece : split(query, '&')) {
    const size_t equals = piece.find('=');
    if (piece.empty() || equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = piece.substr(0, equals);
    if (key != "code" && key != "error" && key != "provider") return std::nullopt;
    // A piece such as "provider=", with nothing after '=', has an allowed key but does not count
    // as a provider.
    if (key == "provider" && equals + 1 < piece.size()) has_provider = true;
  }
  if (!has_provider) return std::nullopt;
  return query;
}

}  // namespace tavex::return_link
