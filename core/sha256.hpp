#pragma once

#include <string_view>

#include "core/hex_digest.hpp"

namespace tavex {

// The SHA-256 digest of these bytes.
Sha256Digest sha256(std::string_view bytes);

}  // namespace tavex
