// The native manifest's strict reader and its validity rules on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/update/release/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto manifest = tavex::manifest::parse_manifest(bytes);
  if (manifest) (void)tavex::manifest::validate(*manifest);
  return 0;
}
