/*
 * Tests decode_base64 against the test-support encoder and against malformed text, expecting the
 * exact text of the first fault.
 */
#include "core/update/trust/base64.hpp"

#include <gtest/gtest.h>

#include "tests/support/signing_key.hpp"

namespace tavex::sig {
namespace {

TEST(Base64Test, DecodesWhatAStandardEncoderWrites) {
  std::string bytes;
  // The bytes run from 255 down to 0. Lengths 0 to 5 and 256 cover every remainder modulo 3, and
  // so every padding form.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(255 - i));
  for (const size_t length : {0, 1, 2, 3, 4, 5, 256}) {
    const std::string part = bytes.substr(0, length);
    const auto decoded = decode_base64(test_support::base64_text(part));
    ASSERT_TRUE(decoded.has_value()) << length << ": " << decoded.error().text();
    EXPECT_EQ(*decoded, part);
  }
}

// Only the standard alphabet is read, with no whitespace or URL-safe symbols. A bad symbol is
// reported by its byte value and offset, and '=' anywhere but the end counts as a bad symbol.
// Padding is required, and the last symbol must leave its unused bits zero.
TEST(Base64Test, DescribesTheFirstFault) {
  const struct {
    std::string_view text;
    std::string_view fault;
  } cases[] = {
      {"QU\nJD", "invalid symbol 10 at offset 2"},
      {" QUJD", "invalid symbol 32 at offset 0"},
      {"QUJD-_==", "invalid symbol 45 at offset 4"},
      {"QUJ_", "invalid symbol 95 at offset 3"},
      {"QUJD\xc3\xa9", "invalid symbol 195 at offset 4"},
      {"QQ==QUJD", "invalid symbol 61 at offset 2"},
      {"=QUJD", "invalid symbol 61 at offset 0"},
      {"Q", "invalid length"},
      {"QUJDR===", "invalid length"},
      {"QQ", "invalid padding"},
      {"QUI", "invalid padding"},
      {"QQ=", "invalid padding"},
      {"QQ===", "invalid padding"},
      {"QUI==", "invalid padding"},
      {"QUJD=", "invalid padding"},
      {"====", "invalid padding"},
      {"QR==", "invalid last symbol 82 at offset 1"},
      {"QUJ=", "invalid last symbol 74 at offset 2"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_base64(c.text);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error().text(), c.fault) << c.text;
  }
}

}  // namespace
}  // namespace tavex::sig
