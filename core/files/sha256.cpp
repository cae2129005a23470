/*
 * Wraps OpenSSL. sha256 calls SHA256 in one step, while Sha256Stream keeps an EVP digest context
 * in a hidden State, so the header needs no OpenSSL types.
 */
#include "core/files/sha256.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace tavex {

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest;
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

struct Sha256Stream::State {
  // State's destructor frees the context, also when the constructor throws after state_ exists.
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

// OpenSSL fails these calls only when it cannot allocate, which is a programming-level fault.
Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 cannot start");
  }
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) throw std::runtime_error("SHA-256 failed");
}

Sha256Digest Sha256Stream::finish() {
  Sha256Digest digest;
  unsigned int length = 0;
  // The call fills length, which is not used; the digest array receives the bytes.
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1) throw std::runtime_error("SHA-256 failed");
  return digest;
}

}  // namespace tavex
