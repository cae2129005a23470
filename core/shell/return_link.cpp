#include "core/shell/return_link.hpp"

#include <cstring>

namespace tavex::return_link {
namespace {

constexpr size_t kLongestLink = 1024;

bool allowed_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("-_.~%=&+", c) != nullptr;
}

}  // namespace

std::optional<std::string_view> accepted_query(std::string_view link) {
  if (link.size() <= kPrefix.size() || link.size() > kLongestLink || !link.starts_with(kPrefix)) return std::nullopt;
  const std::string_view query = link.substr(kPrefix.size());
  for (const char c : query) {
    if (!allowed_char(c)) return std::nullopt;
  }
  bool has_provider = false;
  size_t start = 0;
  for (;;) {
    const size_t end = query.find('&', start);
    const std::string_view piece = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const size_t equals = piece.find('=');
    if (piece.empty() || equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = piece.substr(0, equals);
    if (key != "code" && key != "error" && key != "provider") return std::nullopt;
    if (key == "provider" && equals + 1 < piece.size()) has_provider = true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!has_provider) return std::nullopt;
  return query;
}

}  // namespace tavex::return_link
