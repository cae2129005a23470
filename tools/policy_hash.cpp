/*
 * Hashes the bytes with SHA-256 and base64-encodes the 32-byte digest into a single-quoted
 * "sha256-" source.
 */
#include "tools/policy_hash.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace tavex::tools {

std::string policy_hash(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Eleven three-byte groups make 44 characters, plus the NUL that EVP_EncodeBlock writes.
  unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64), static_cast<size_t>(length)) + "'";
}

}  // namespace tavex::tools
