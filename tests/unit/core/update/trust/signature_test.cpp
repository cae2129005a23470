// Signatures and keys made by the openssl command-line tool, in their canonical form and in the
// other DER, base64 and PEM forms that the verifier accepts or refuses.
#include "core/update/trust/signature.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>

#include "core/update/trust/base64.hpp"
#include "tests/support/signing_key.hpp"

namespace tavex::sig {
namespace {

using test_support::base64_text;
using test_support::TestSigningKey;

// The exact bytes SetUpTestSuite signs, final line feed included; every verification here is over
// these bytes unless a test changes them.
constexpr std::string_view kManifest = "{\"schema\":1,\"published\":\"2024-05-01T08:00:00Z\",\"releases\":[]}\n";

// A one-byte DER length, which is the short form only for values below 128, and every use here
// stays below that.
std::string short_length(size_t length) { return std::string(1, static_cast<char>(length)); }

// Tag, length and content; the length in the short form unless another form is given.
std::string tlv(char tag, std::string_view content, std::optional<std::string> length = std::nullopt) {
  // Passing length writes a long form such as 0x81 0x20, or a wrong length, in place of the real
  // size.
  return std::string(1, tag) + length.value_or(short_length(content.size())) + std::string(content);
}

// Tag 0x02 is a DER INTEGER.
std::string integer(std::string_view content) { return tlv('\x02', content); }

// Tag 0x30 is a DER SEQUENCE.
std::string sequence(std::string_view content) { return tlv('\x30', content); }

// The number as exactly 32 bytes.
std::string padded(std::string_view number) { return std::string(32 - number.size(), '\0') + std::string(number); }

// A PEM PUBLIC KEY block of these DER bytes, wrapped at 64.
std::string pem_of(std::string_view der) {
  // Wraps the base64 text at 64 symbols per line, the layout decode_public_key_block demands, so
  // keys built from altered DER get past the PEM rules and reach the key checks.
  const std::string body = base64_text(der);
  std::string out = "-----BEGIN PUBLIC KEY-----\n";
  for (size_t at = 0; at < body.size(); at += 64) out += body.substr(at, 64) + "\n";
  return out + "-----END PUBLIC KEY-----\n";
}

// The DER bytes of a PEM block as openssl writes it.
std::string der_of(const std::string& pem) {
  // Keeps every line not starting with five dashes and joins them, so only the body is decoded;
  // value() throws if the body is not base64.
  std::string body;
  std::istringstream lines(pem);
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("-----")) body += line;
  return decode_base64(body).value();
}

// Success reads as "verifies" and failure as its error text, so each table compares one string.
std::string outcome(const Result<void>& verified) { return verified ? "verifies" : verified.error().text(); }

// Two keys and one signature are made once for the whole suite and shared through static members.
class SignatureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signer_ = std::make_unique<TestSigningKey>();
    other_ = std::make_unique<TestSigningKey>();
    der_ = signer_->sign(kManifest);
    // r and s come back at their own lengths and are padded to 32 bytes, so the cases can rebuild
    // the DER with integers of known size.
    const auto raw = test_support::split_signature(der_);
    r_ = padded(raw.r);
    s_ = padded(raw.s);
  }
  static void TearDownTestSuite() {
    signer_.reset();
    other_.reset();
  }

  // Sends DER bytes as base64 text, checked against the signer's PEM key.
  static std::string verify_der(std::string_view der) {
    return outcome(verify_manifest_signature(kManifest, base64_text(der), signer_->public_pem()));
  }

  static inline std::unique_ptr<TestSigningKey> signer_, other_;
  static inline std::string der_, r_, s_;
};

// Accepted forms are integers of 32 bytes or 33 after a zero byte, sequence long forms 0x81 and
// 0x82, the integer long form 0x81, and the high-s twin, so s is not forced low. Structural faults
// read as not DER: other sizes, tags or counts, trailing bytes, or an indefinite length. An empty,
// zero or order-sized value reads as a signature error, and well-formed but wrong values do not
// verify.
TEST_F(SignatureTest, ReadsTheDerFormsOfOneSignature) {
  // The P-256 group order, used for the out-of-range r and s cases.
  const std::string n = test_support::p256_group_order();
  // 2 + 32 bytes per integer, and 68 is the 0x44 written in the long-form length cases.
  const std::string pair = integer(r_) + integer(s_);  // 68 bytes
  const struct {
    std::string name;
    std::string der;
    std::string_view outcome;
  } cases[] = {
      {"as openssl wrote it", der_, "verifies"},
      {"both at 32 bytes", sequence(pair), "verifies"},
      {"the high-s twin", sequence(integer(r_) + integer(padded(test_support::twin_of(s_)))), "verifies"},
      {"33 bytes after a zero", sequence(integer(std::string(1, '\0') + r_) + integer(std::string(1, '\0') + s_)), "verifies"},
      {"sequence length 0x81", "\x30\x81\x44" + pair, "verifies"},
      {"sequence length 0x82", std::string("\x30\x82\x00\x44", 4) + pair, "verifies"},
      {"integer length 0x81", sequence(tlv('\x02', r_, "\x81\x20") + integer(s_)), "verifies"},
      {"33 bytes after a one", sequence(integer("\x01" + r_) + integer(s_)), "not a DER ECDSA signature"},
      {"34 bytes", sequence(integer(std::string(2, '\0') + r_) + integer(s_)), "not a DER ECDSA signature"},
      {"sequence length 0x83", std::string("\x30\x83\x00\x00\x44", 5) + pair, "not a DER ECDSA signature"},
      {"indefinite length", "\x30\x80" + pair + std::string(2, '\0'), "not a DER ECDSA signature"},
      {"a byte after the sequence", sequence(pair) + '\0', "not a DER ECDSA signature"},
      {"a third integer", sequence(pair + integer("\x01")), "not a DER ECDSA signature"},
      {"only one integer", sequence(integer(r_)), "not a DER ECDSA signature"},
      {"a set, not a sequence", tlv('\x31', pair), "not a DER ECDSA signature"},
      {"a bit string for r", sequence(tlv('\x03', r_) + integer(s_)), "not a DER ECDSA signature"},
      {"sequence one byte short", tlv('\x30', pair, short_length(pair.size() - 1)), "not a DER ECDSA signature"},
      {"integer past the end", sequence(integer(r_) + tlv('\x02', s_, short_length(33))), "not a DER ECDSA signature"},
      {"7 bytes", std::string("\x30\x05\x02\x01\x01\x02\x00", 7), "not a DER ECDSA signature"},
      {"8 bytes", std::string("\x30\x06\x02\x01\x01\x02\x01\x01", 8), "signature does not verify"},
      {"an empty r", sequence(integer("") + integer(s_)), "signature error"},
      {"an s of zero", sequence(integer(r_) + integer(std::string(1, '\0'))), "signature error"},
      {"r equal to the order", sequence(integer(n) + integer(s_)), "signature error"},
      {"s equal to the order", sequence(integer(r_) + integer(std::string(1, '\0') + n)), "signature error"},
      {"r one below the order", sequence(integer(padded(test_support::twin_of("\x01"))) + integer(s_)),
       "signature does not verify"},
      {"r and s swapped", sequence(integer(s_) + integer(r_)), "signature does not verify"},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_der(c.der), c.outcome) << c.name;
}

// Whitespace is trimmed from both ends, including an em space and a no-break space in UTF-8. A
// line break inside the text and URL-safe symbols are refused. Text that trims to nothing is
// reported as not DER.
TEST_F(SignatureTest, TrimsTheTextAndDecodesItStrictly) {
  // 70 DER bytes give a text that ends in "==".
  const std::string text = base64_text(sequence(integer(r_) + integer(s_)));
  ASSERT_TRUE(text.ends_with("=="));
  std::string with_break = text;
  with_break.insert(10, "\n");
  std::string url_safe = text;
  url_safe[3] = '-';
  std::string url_safe_underscore = text;
  url_safe_underscore[7] = '_';
  const struct {
    std::string text;
    std::string_view outcome;
  } cases[] = {
      {text + "\n", "verifies"},
      {"  " + text + "  ", "verifies"},
      {"\r\n\t" + text + "\xe2\x80\x83\xc2\xa0", "verifies"},  // em space and no-break space
      {with_break, "signature is not base64: invalid symbol 10 at offset 10"},
      {url_safe, "signature is not base64: invalid symbol 45 at offset 3"},
      {url_safe_underscore, "signature is not base64: invalid symbol 95 at offset 7"},
      {text.substr(0, text.size() - 2), "signature is not base64: invalid padding"},
      {"", "not a DER ECDSA signature"},
      {" \n", "not a DER ECDSA signature"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(verify_manifest_signature(kManifest, c.text, signer_->public_pem())), c.outcome) << c.text;
}

// Closed PUBLIC KEY blocks are tried in order. A key that reads but does not match the signature
// leads on to the next block. A block that cannot be read ends the search with its fault behind a
// "public key: " prefix, even when the signer follows. Having no closed block at all gives "no
// public key".
TEST_F(SignatureTest, TriesEachKeyBlockInOrder) {
  const std::string signature = base64_text(der_);
  const std::string signer = signer_->public_pem();
  const std::string other = other_->public_pem();
  // The other key's DER with the low bit of its last byte flipped, so the public point changes
  // while the encoding keeps its length and structure.
  std::string off_curve = der_of(other);
  off_curve.back() ^= 1;
  const struct {
    std::string name;
    std::string key;
    std::string_view outcome;
  } cases[] = {
      {"the signer", signer, "verifies"},
      {"the signer second", other + signer, "verifies"},
      {"the signer first", signer + other, "verifies"},
      {"text around the blocks", "release key:\r\n  " + signer + "\nretired key: none\n", "verifies"},
      {"only another key", other, "signature does not verify"},
      {"an unclosed block", signer.substr(0, signer.size() - 25), "no public key"},
      {"no blocks", "", "no public key"},
      {"a damaged first block",
       "-----BEGIN PUBLIC KEY-----\n" + std::string(64, 'A') + "\nAAAA\n-----END PUBLIC KEY-----\n" + signer,
       "public key: not an id-ecPublicKey key on the named curve prime256v1"},
      {"a first block on one line", "-----BEGIN PUBLIC KEY-----\n" + base64_text(der_of(other)) + "\n-----END PUBLIC KEY-----\n" + signer,
       "public key: PEM line 2 is 124 characters long, not 1 to 64"},
      {"a P-384 key", TestSigningKey("secp384r1").public_pem() + signer,
       "public key: not an id-ecPublicKey key on the named curve prime256v1"},
      {"bytes after the key", pem_of(der_of(signer) + '\0'), "public key: bytes after the SubjectPublicKeyInfo"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(verify_manifest_signature(kManifest, signature, c.key)), c.outcome) << c.name;

  // A point off the curve carries OpenSSL's description.
  const auto refused = verify_manifest_signature(kManifest, signature, pem_of(off_curve) + signer);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), ErrorCode::Signature);
  EXPECT_TRUE(refused.error().text().starts_with("public key: ")) << refused.error().text();
  EXPECT_GT(refused.error().text().size(), 12u);
}

// The signature is read before any key, so even with no usable key the DER or base64 fault is what
// gets reported.
TEST_F(SignatureTest, TheSignatureFaultComesBeforeTheKeyFault) {
  EXPECT_EQ(outcome(verify_manifest_signature(kManifest, "AAAA", "")), "not a DER ECDSA signature");
  EXPECT_EQ(outcome(verify_manifest_signature(kManifest, "AAA", "-----BEGIN PUBLIC KEY-----\nAAAA\n")),
            "signature is not base64: invalid padding");
}

// Flipping the case of one letter, dropping or adding the final line feed, or adding a leading
// space each breaks verification, so the manifest bytes are not normalized before checking.
TEST_F(SignatureTest, CoversTheManifestsExactBytes) {
  const std::string signature = base64_text(der_);
  const std::string manifest(kManifest);
  std::string changed = manifest;
  changed[5] ^= 0x20;
  for (const std::string& bytes : {changed, manifest.substr(0, manifest.size() - 1), manifest + "\n", " " + manifest})
    EXPECT_EQ(outcome(verify_manifest_signature(bytes, signature, signer_->public_pem())), "signature does not verify")
        << bytes;
}

// signature_text returns valid UTF-8 unchanged, trailing line feed included, and refuses three
// malformed byte sequences with the signature code.
TEST(SignatureTextTest, TheMemberMustBeUtf8) {
  EXPECT_EQ(signature_text("MEUCIQ==\n").value(), "MEUCIQ==\n");
  for (const std::string_view member : {"MEUC\xff", "\xc3", "\xed\xa0\x80"})
    EXPECT_EQ(signature_text(member).error(), Error::signature("signature is not text"));
}

}  // namespace
}  // namespace tavex::sig
