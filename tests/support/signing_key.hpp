#pragma once
// An EC key pair (P-256 unless asked otherwise) made for one test with the openssl command-line tool, and signatures made
// with it by the same tool, for tests of the manifest signature. Not thread-safe.

#include <string>
#include <string_view>

#include "tests/support/temp_dir.hpp"

namespace tavex::test_support {

// An ECDSA signature's two numbers as minimal big-endian bytes.
struct RawSignature {
  std::string r;
  std::string s;
};

class TestSigningKey {
 public:
  // A key on this curve (openssl's name for it). Throws std::runtime_error when openssl fails.
  explicit TestSigningKey(std::string_view curve = "prime256v1");

  // The public key as the PUBLIC KEY block that `openssl ec -pubout` writes.
  const std::string& public_pem() const { return public_pem_; }
  // The DER signature of `openssl dgst -sha256 -sign` over these bytes.
  std::string sign(std::string_view bytes) const;

 private:
  TempDir dir_;
  std::string public_pem_;
};

// r and s of a DER signature.
RawSignature split_signature(std::string_view der);
// n - s for the P-256 group order n: the twin that verifies as well.
std::string twin_of(std::string_view s);
// The order n of the P-256 group as big-endian bytes.
std::string p256_group_order();
// Standard padded base64 without line breaks.
std::string base64_text(std::string_view bytes);

}  // namespace tavex::test_support
