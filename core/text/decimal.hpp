#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavex {

// An unsigned 64-bit decimal: one optional leading "+", then one or more ASCII digits and
// nothing else, with a value of at most 2^64 - 1. Leading zeros are allowed.
std::optional<uint64_t> parse_decimal_u64(std::string_view text);

}  // namespace tavex
