/*
 * asset_url percent-encodes every byte outside the unreserved set, "/" included. asset_file strips
 * the prefix and any query or fragment, decodes the rest, and forces a leading "/".
 */
#include "core/web/asset_url.hpp"

#include <string_view>

#include "core/text/percent_coding.hpp"

namespace tavex::core {
namespace {

constexpr std::string_view kPrefix = "asset://localhost/";

bool unreserved(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
         b == '_' || b == '~';
}

}  // namespace

std::string asset_url(const std::filesystem::path& file) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::string& bytes = file.native();
  std::string url(kPrefix);
  url.reserve(kPrefix.size() + bytes.size() * 3);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (unreserved(b)) {
      url.push_back(c);
    } else {
      url.push_back('%');
      // For example, "/" (0x2F) becomes "%2F" and a space becomes "%20".
      url.push_back(kDigits[b >> 4]);
      url.push_back(kDigits[b & 0xF]);
    }
  }
  return url;
}

std::optional<std::filesystem::path> asset_file(std::string_view address) {
  if (!address.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = address.substr(kPrefix.size());
  // Without "?" or "#", find_first_of gives npos and the whole rest is kept.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path = percent_decode(rest);
  // A decoded NUL is refused because the path later goes to system calls as a C string, where it
  // would cut the name short.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  if (path.front() != '/') path.insert(path.begin(), '/');
  return std::filesystem::path(std::move(path));
}

}  // namespace tavex::core
