// The signature verifier's own readers on arbitrary input: the strict base64 (whose accepted
// texts must be exactly the canonical encodings of what they decode to), the DER signature,
// the PUBLIC KEY block collector and block decoder, and the whole verification with the input
// as the signature text and, split at its first NUL, as the key text.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/update/trust/base64.hpp"
#include "core/update/trust/der_signature.hpp"
#include "core/update/trust/pem.hpp"
#include "core/update/trust/signature.hpp"

namespace {

std::string canonical_base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto decoded = tavex::sig::decode_base64(input);
  if (decoded && canonical_base64(*decoded) != input) std::abort();

  (void)tavex::sig::read_der_signature(input);
  if (decoded) (void)tavex::sig::read_der_signature(*decoded);

  (void)tavex::sig::decode_public_key_block(input);
  for (const std::string& block : tavex::sig::collect_public_key_blocks(input))
    (void)tavex::sig::decode_public_key_block(block);

  const size_t split = input.find('\0');
  const std::string_view signature = input.substr(0, split);
  const std::string_view key = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  (void)tavex::sig::verify_manifest_signature("manifest", signature, key);
  return 0;
}
