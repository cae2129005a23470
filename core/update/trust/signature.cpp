#include "core/update/trust/signature.hpp"

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "core/files/sha256.hpp"
#include "core/update/trust/base64.hpp"
#include "core/update/trust/der_signature.hpp"
#include "core/update/trust/pem.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"

namespace tavex::sig {
namespace {

// The order n of the P-256 group.
constexpr Scalar kGroupOrder = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// The AlgorithmIdentifier of a SubjectPublicKeyInfo for id-ecPublicKey (1.2.840.10045.2.1)
// with the named curve prime256v1 (1.2.840.10045.3.1.7), as DER.
constexpr std::string_view kP256Algorithm =
    "\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x06\x08\x2a\x86\x48\xce\x3d\x03\x01\x07";

using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// 1 to n - 1; both arrays are big-endian, so their lexicographic order is the numbers' order.
bool in_scalar_range(const Scalar& value) { return value != Scalar{} && value < kGroupOrder; }

// OpenSSL's reason for the latest failure of this thread, or the fallback; the thread's error
// queue is left empty either way.
std::string openssl_reason(std::string_view fallback) {
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return reason != nullptr ? std::string(reason) : std::string(fallback);
}

// A P-256 public key from a DER SubjectPublicKeyInfo. The algorithm is matched as bytes, so
// that a key with explicit curve parameters is refused even where OpenSSL would name its curve.
Result<PublicKey> read_p256_key(std::string_view der) {
  if (der.size() < 2 + kP256Algorithm.size() || der[0] != '\x30' || der.substr(2, kP256Algorithm.size()) != kP256Algorithm)
    return fail(Error::signature("not an id-ecPublicKey key on the named curve prime256v1"));
  const auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* cursor = start;
  PublicKey key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())), EVP_PKEY_free);
  if (!key) return fail(Error::signature(openssl_reason("not a SubjectPublicKeyInfo")));
  if (cursor != start + der.size()) return fail(Error::signature("bytes after the SubjectPublicKeyInfo"));
  return key;
}

// The signature in the canonical DER form that OpenSSL verifies, made from r and s.
std::string canonical_der(const DerSignature& signature) {
  ECDSA_SIG* value = ECDSA_SIG_new();
  ECDSA_SIG_set0(value, BN_bin2bn(signature.r.data(), static_cast<int>(signature.r.size()), nullptr),
                 BN_bin2bn(signature.s.data(), static_cast<int>(signature.s.size()), nullptr));
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(value, &der);
  std::string out(reinterpret_cast<const char*>(der), static_cast<size_t>(std::max(length, 0)));
  OPENSSL_free(der);
  ECDSA_SIG_free(value);
  return out;
}

bool verifies(EVP_PKEY* key, const std::string& der_signature, const Sha256Digest& digest) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
  const bool verified = context && EVP_PKEY_verify_init(context.get()) == 1 &&
                        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1 &&
                        EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(der_signature.data()),
                                        der_signature.size(), digest.data(), digest.size()) == 1;
  ERR_clear_error();
  return verified;
}

}  // namespace

Result<std::string_view> signature_text(std::string_view member) {
  if (!utf8::is_valid(member)) return fail(Error::signature("signature is not text"));
  return member;
}

Result<void> verify_manifest_signature(std::string_view manifest, std::string_view signature,
                                       std::string_view signing_key) {
  const auto decoded = decode_base64(trim_white_space(signature));
  if (!decoded) return fail(Error::signature(fmt::format("signature is not base64: {}", decoded.error().text())));
  const auto read = read_der_signature(*decoded);
  if (!read) return fail(Error::signature("not a DER ECDSA signature"));
  if (!in_scalar_range(read->r) || !in_scalar_range(read->s)) return fail(Error::signature("signature error"));

  const std::vector<std::string> blocks = collect_public_key_blocks(signing_key);
  if (blocks.empty()) return fail(Error::signature("no public key"));
  const std::string der_signature = canonical_der(*read);
  const Sha256Digest digest = sha256(manifest);
  for (const std::string& block : blocks) {
    const auto der = decode_public_key_block(block);
    if (!der) return fail(Error::signature(fmt::format("public key: {}", der.error().text())));
    const auto key = read_p256_key(*der);
    if (!key) return fail(Error::signature(fmt::format("public key: {}", key.error().text())));
    if (verifies(key->get(), der_signature, digest)) return {};
  }
  return fail(Error::signature("signature does not verify"));
}

}  // namespace tavex::sig
