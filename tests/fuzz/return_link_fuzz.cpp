// The sign-in return link rules on arbitrary text: an accepted query is the link's own tail,
// made only of the allowed characters, and names a provider with a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/shell/return_link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavex::return_link::kPrefix;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Half the inputs get the fixed beginning, so the query rules are reached.
  const std::string link = size > 0 && data[0] % 2 == 0 ? std::string(kPrefix) + std::string(input.substr(1)) : std::string(input);
  const auto query = tavex::return_link::accepted_query(link);
  if (!query) return 0;
  if (link.size() > 1024 || !link.starts_with(kPrefix) || *query != std::string_view(link).substr(kPrefix.size())) std::abort();
  for (const char c : *query) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && (c == '\0' || std::strchr("-_.~%=&+", c) == nullptr)) std::abort();
  }
  const std::string wrapped = "&" + std::string(*query) + "&";
  bool named = false;
  for (size_t at = wrapped.find("&provider="); at != std::string::npos; at = wrapped.find("&provider=", at + 1))
    named = named || wrapped[at + 10] != '&';
  if (!named || wrapped.find("&&") != std::string::npos) std::abort();
  return 0;
}
