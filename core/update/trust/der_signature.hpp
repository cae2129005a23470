#pragma once
// The DER form of an ECDSA signature: a SEQUENCE of the two INTEGERs r and s (Ecdsa-Sig-Value),
// read by a fixed, strict table. Pure functions.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavex::sig {

// A 256-bit unsigned number, big-endian.
using Scalar = std::array<uint8_t, 32>;

struct DerSignature {
  Scalar r{};
  Scalar s{};
};

// r and s, or nullopt when a rule is broken: at least 8 bytes; tag 0x30; lengths in the short
// form or as 0x81/0x82 with one or two bytes (a longer form than needed is accepted); the
// SEQUENCE ends at the last byte; two INTEGERs (tag 0x02) that end where it ends, each of at
// most 32 content bytes, or 33 whose first is 0x00. No sign is read; empty content is 0.
std::optional<DerSignature> read_der_signature(std::string_view bytes);

}  // namespace tavex::sig
