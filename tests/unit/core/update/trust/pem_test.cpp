/*
 * Tests the two PEM steps. collect_public_key_blocks finds PUBLIC KEY blocks in free text and
 * returns each one rebuilt with trimmed lines ending in line feeds. decode_public_key_block takes
 * one such block, checks its layout strictly and base64-decodes the body.
 */
#include "core/update/trust/pem.hpp"

#include <gtest/gtest.h>

namespace tavex::sig {
namespace {

using Blocks = std::vector<std::string>;

// Each line is trimmed of spaces, tabs and carriage returns before matching. Blank lines inside a
// block are kept, text outside blocks is dropped, and only complete blocks with the exact PUBLIC
// KEY label count. Markers must stand on their own lines, a second begin line restarts the block,
// and an end line with no open block is ignored.
TEST(PemTest, CollectsClosedPublicKeyBlocksInOrder) {
  const struct {
    std::string_view text;
    Blocks blocks;
  } cases[] = {
      {"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----",
       {"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"}},
      // Line ends with carriage returns, indentation and text around the blocks.
      {"key one:\r\n  -----BEGIN PUBLIC KEY-----  \r\n\tAAAA \r\n-----END PUBLIC KEY-----\r\nnext\n"
       "-----BEGIN PUBLIC KEY-----\nBBBB\n\n-----END PUBLIC KEY-----\n",
       {"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
        "-----BEGIN PUBLIC KEY-----\nBBBB\n\n-----END PUBLIC KEY-----\n"}},
      // A second begin line drops the open block; a stray end line is skipped.
      {"-----END PUBLIC KEY-----\n-----BEGIN PUBLIC KEY-----\nAAAA\n-----BEGIN PUBLIC KEY-----\nBBBB\n"
       "-----END PUBLIC KEY-----",
       {"-----BEGIN PUBLIC KEY-----\nBBBB\n-----END PUBLIC KEY-----\n"}},
      {"-----BEGIN PUBLIC KEY-----\nAAAA\n", {}},
      {"-----BEGIN RSA PUBLIC KEY-----\nAAAA\n-----END RSA PUBLIC KEY-----\n", {}},
      {"-----BEGIN PUBLIC KEY-----AAAA-----END PUBLIC KEY-----", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect_public_key_blocks(c.text), c.blocks) << c.text;
}

TEST(PemTest, DecodesOnlyStrictBlocks) {
  const std::string line64(64, 'A');
  const std::string begin = "-----BEGIN PUBLIC KEY-----\n";
  const std::string end = "-----END PUBLIC KEY-----\n";
  // Lines are joined before decoding: 64 'A' symbols give 48 zero bytes, followed by the second
  // line's bytes.
  EXPECT_EQ(decode_public_key_block(begin + line64 + "\nQUJD\n" + end).value(), std::string(48, '\0') + "ABC");
  EXPECT_EQ(decode_public_key_block(begin + "QQ==\n" + end).value(), "A");

  const struct {
    std::string block;
    std::string_view fault;
  } cases[] = {
      {begin + end, "PEM block has no base64 lines"},
      {begin + "QUJD\n" + end.substr(0, end.size() - 1), "PEM block does not end with a line feed"},
      {"x\n" + begin + "QUJD\n" + end, "PEM block does not begin with its begin line"},
      {begin + "QUJD\n", "PEM block does not end with its end line"},
      {begin + "Proc-Type: 4,ENCRYPTED\n\nQUJD\n" + end, "PEM header lines are not allowed"},
      {begin + line64 + "\n\n" + end, "PEM line 3 is 0 characters long, not 1 to 64"},
      {begin + "QUJD\nQUJD\n" + end, "PEM line 2 is 4 characters long, not 64"},
      {begin + line64 + "QUJD\n" + end, "PEM line 2 is 68 characters long, not 1 to 64"},
      {begin + "QUJ\n" + end, "PEM body is not base64: invalid padding"},
      {begin + "QU JD\n" + end, "PEM body is not base64: invalid symbol 32 at offset 2"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_public_key_block(c.block);
    ASSERT_FALSE(decoded.has_value()) << c.block;
    EXPECT_EQ(decoded.error().text(), c.fault) << c.block;
  }
}

}  // namespace
}  // namespace tavex::sig
