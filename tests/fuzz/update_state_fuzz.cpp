// The update state's reader on arbitrary bytes; whatever it accepts is written back and read
// again to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/update/update_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto state = tavex::update::parse_state(bytes);
  if (!state) return 0;
  const auto text = tavex::update::state_json(*state);
  if (!text) return 0;  // a text that is not UTF-8 cannot be written
  const auto again = tavex::update::parse_state(*text);
  if (!again || *again != *state) std::abort();
  return 0;
}
