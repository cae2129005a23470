#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavex::manifest {

// Seconds since 1970-01-01T00:00:00Z of an RFC 3339 date-time, read leniently: White_Space
// trimmed; "T", "t" or a space between date and time; zones Z, z or ±hh:mm; fractions ignored;
// a day past its month's end counting on into the next month and second 60 into the next
// minute. nullopt when the text is not a time or the count leaves the 64-bit range.
std::optional<int64_t> parse_rfc3339(std::string_view text);

}  // namespace tavex::manifest
