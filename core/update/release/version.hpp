#pragma once
// Version texts: the release form of a version, and the lenient parse and comparison that the
// version gate and the release choice use. Pure functions; they never fail.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavex::update {

struct ParsedVersion {
  std::vector<uint64_t> parts;
  std::optional<uint64_t> rc;
};

// The text after one leading lower-case "v", or nullopt when there is none.
std::optional<std::string_view> strip_v_prefix(std::string_view text);

// The number rule: an optional single "+" then one or more ASCII digits, fitting in 64 bits.
std::optional<uint64_t> next_version_part(std::string_view piece);

// Core pieces split at every "." (unreadable pieces count 0) and the "rc.N" number, if any.
ParsedVersion parse_version(std::string_view text);

// How version text a stands to b: missing pieces count 0, a release candidate ranks below the
// release of the same core.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

// The accepted release form: "X.Y.Z" or "X.Y.Z-rc.N" (digits as written, one leading "v"
// dropped, a lone trailing "-" ignored), or the empty text when the version is not a release.
std::string normalize_version(std::string_view text);

}  // namespace tavex::update
