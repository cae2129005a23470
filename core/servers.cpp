/*
 * Derives a normalised origin from a URL and decides whether a URL may be fetched. origin_of takes
 * the scheme before the first "://" and the authority up to '/', '?' or '#', lower-cases both and
 * drops a default port. check_url first refuses anything without an origin, then anything but
 * https (or http to a loopback host when dev is set), then any origin absent from the shared list,
 * which it reads under its lock only for the lookup.
 */
#include "core/servers.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tavex::servers {
namespace {

constexpr std::string_view kSchemeMark = "://";

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ascii_lower);
  return out;
}

std::string_view default_port_suffix(std::string_view scheme) {
  if (scheme == "http") return ":80";
  if (scheme == "https") return ":443";
  return {};
}

bool is_loopback_host(std::string_view host) {
  for (std::string_view name : {std::string_view("localhost"), std::string_view("127.0.0.1")}) {
    if (host == name) return true;
    // A host matches only as the whole name or as the name followed by a port, so "localhost:3000"
    // passes and "localhost.example" does not.
    if (host.starts_with(name) && host.size() > name.size() && host[name.size()] == ':') return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
  const size_t mark = url.find(kSchemeMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, mark);
  if (!std::ranges::all_of(scheme, is_scheme_char)) return std::nullopt;
  const std::string_view rest = url.substr(mark + kSchemeMark.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  const std::string lower_scheme = lowered(scheme);
  std::string lower_authority = lowered(authority);
  const std::string_view suffix = default_port_suffix(lower_scheme);
  if (!suffix.empty() && lower_authority.ends_with(suffix) &&
      !lower_authority.ends_with(fmt::format("]{}", suffix))) {
    lower_authority.resize(lower_authority.size() - suffix.size());
  }
  return fmt::format("{}{}{}", lower_scheme, kSchemeMark, lower_authority);
}

Result<void> check_url(const std::shared_ptr<OriginList>& origins, bool dev, std::string_view url) {
  const std::optional<std::string> origin = origin_of(url);
  if (!origin) return fail(Error::refused(fmt::format("not a URL: {}", url)));
  // The scheme of an origin holds only scheme characters, so the first "://" here is the one right
  // after it.
  const size_t mark = origin->find(kSchemeMark);
  const std::string_view scheme = std::string_view(*origin).substr(0, mark);
  const std::string_view host = std::string_view(*origin).substr(mark + kSchemeMark.size());
  const bool loopback_http = dev && scheme == "http" && is_loopback_host(host);
  if (scheme != "https" && !loopback_http) {
    return fail(Error::refused(fmt::format("only https URLs are fetched: {}", url)));
  }
  const bool saved = [&] {
    auto list = origins->read();
    return std::ranges::find(*list, *origin) != list->end();
  }();
  if (!saved) return fail(Error::refused(fmt::format("URL outside the saved servers: {}", url)));
  return {};
}

}  // namespace tavex::servers
