#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tavex {

using Sha256Digest = std::array<uint8_t, 32>;

// The 64-character lower-case hexadecimal text of a SHA-256 digest, high half of each byte first.
std::string hex_digest(const Sha256Digest& digest);

}  // namespace tavex
