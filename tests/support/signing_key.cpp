/*
 * Makes and uses an EC key through the openssl command-line tool, with every input and output as
 * files in the key's temporary folder, and does the few big-number steps a signature test needs
 * with the OpenSSL library. Numbers pass between them as minimal big-endian bytes: a DER signature
 * splits into r and s, and s can be replaced by n - s.
 */
#include "tests/support/signing_key.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "tests/support/child_process.hpp"

namespace tavex::test_support {
namespace {

using Number = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// Reads big-endian bytes as a number; leading zero bytes do not change it.
Number number(std::string_view bytes) {
  return Number(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr),
                BN_free);
}

std::string bytes_of(const BIGNUM* value) {
  // BN_num_bytes gives the minimal length, so leading zero bytes are dropped and zero has no bytes
  // at all.
  std::string out(static_cast<size_t>(BN_num_bytes(value)), '\0');
  BN_bn2bin(value, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

void openssl(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  if (run_command(argv, log) != 0) throw std::runtime_error("openssl failed: " + read_text(log));
}

}  // namespace

TestSigningKey::TestSigningKey(std::string_view curve) {
  const auto& d = dir_.path();
  // -noout leaves the curve parameters out of the file, which then holds only the key.
  openssl({"openssl", "ecparam", "-name", std::string(curve), "-genkey", "-noout", "-out", d / "private.pem"}, d / "openssl.log");
  openssl({"openssl", "ec", "-in", d / "private.pem", "-pubout", "-out", d / "public.pem"}, d / "openssl.log");
  public_pem_ = read_text(d / "public.pem");
}

std::string TestSigningKey::sign(std::string_view bytes) const {
  const auto& d = dir_.path();
  // The tool signs files, so the message goes through one; every call reuses the same names, so
  // calls must not overlap.
  write_text(d / "message", bytes);
  openssl({"openssl", "dgst", "-sha256", "-sign", d / "private.pem", "-out", d / "message.sig", d / "message"},
          d / "openssl.log");
  return read_text(d / "message.sig");
}

RawSignature split_signature(std::string_view der) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> value(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())),
                                                             ECDSA_SIG_free);
  if (!value) throw std::runtime_error("not a DER ECDSA signature");
  return {bytes_of(ECDSA_SIG_get0_r(value.get())), bytes_of(ECDSA_SIG_get0_s(value.get()))};
}

std::string p256_group_order() {
  std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), EC_GROUP_free);
  return bytes_of(EC_GROUP_get0_order(group.get()));
}

std::string twin_of(std::string_view s) {
  const Number order = number(p256_group_order());
  const Number twin(BN_new(), BN_free);
  // s and n - s verify alike because ECDSA accepts s or its negation modulo n; e.g. for n = 7 and
  // s = 2 the twin is 5.
  BN_sub(twin.get(), order.get(), number(s).get());
  return bytes_of(twin.get());
}

std::string base64_text(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus room for the NUL that
  // EVP_EncodeBlock writes and the resize then drops; e.g. 4 bytes need 4 * 2 + 1 = 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace tavex::test_support
