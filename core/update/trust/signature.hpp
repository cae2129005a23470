#pragma once
// The check that the native manifest was signed by the release feed's maintainer: an ECDSA
// P-256 signature over SHA-256 of the manifest's exact bytes, under one of the PUBLIC KEY
// blocks of the signing-key setting. Pure functions; any thread may call them.

#include <string_view>

#include "core/base/error.hpp"

namespace tavex::sig {

// The signature member as text; Signature "signature is not text" when it is not UTF-8.
Result<std::string_view> signature_text(std::string_view member);

// Succeeds when the signature verifies under a key of the setting, tried in order. Signature
// errors, the signature's own faults first: "signature is not base64: {}", "not a DER ECDSA
// signature", "signature error" (r or s not in 1..n-1), then "no public key", "public key: {}"
// (a block that is no P-256 key ends the check) and "signature does not verify".
Result<void> verify_manifest_signature(std::string_view manifest, std::string_view signature,
                                       std::string_view signing_key);

}  // namespace tavex::sig
