// The reader of a registry's WWW-Authenticate bearer challenge on arbitrary header values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/update/feed/registry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const auto challenge = tavex::update::parse_bearer_challenge(value);
  // Every name and value is a piece of the header; none can be longer than it.
  if (challenge) {
    if (challenge->realm && challenge->realm->size() > size) std::abort();
    for (const auto& [name, text] : challenge->parameters)
      if (name.size() + text.size() > size) std::abort();
  }
  return 0;
}
