#include "core/asset_url.hpp"

#include <string_view>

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
  // Worst case every byte becomes three characters, so one reservation covers any path.
  url.reserve(kPrefix.size() + bytes.size() * 3);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (unreserved(b)) {
      url.push_back(c);
    } else {
      url.push_back('%');
      url.push_back(kDigits[b >> 4]);
      url.push_back(kDigits[b & 0xF]);
    }
  }
  return url;
}

}  // namespace tavex::core
