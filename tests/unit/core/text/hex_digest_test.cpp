/*
 * Checks that hex_digest renders a 32-byte digest as 64 lowercase hex characters, byte 0 first and
 * each byte's high nibble first.
 */
#include "core/text/hex_digest.hpp"

#include <gtest/gtest.h>

namespace tavex {
namespace {

TEST(HexDigestTest, LowerCaseHighHalfFirst) {
  Sha256Digest digest{};
  EXPECT_EQ(hex_digest(digest), std::string(64, '0'));
  digest[0] = 0xab;
  digest[1] = 0x01;
  digest[31] = 0xff;
  const std::string text = hex_digest(digest);
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(text.substr(0, 4), "ab01");
  EXPECT_EQ(text.substr(62), "ff");
}

}  // namespace
}  // namespace tavex
