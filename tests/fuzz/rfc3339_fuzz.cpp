// The lenient RFC 3339 time reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/update/release/rfc3339.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)tavex::manifest::parse_rfc3339(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
