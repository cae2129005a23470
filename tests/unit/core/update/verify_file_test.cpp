/*
 * Tests verify_file, which checks a file's length first and then its SHA-256 digest against hex
 * text given in either case.
 */
#include "core/update/verify_file.hpp"

#include <gtest/gtest.h>

#include "core/files/sha256.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/upper_case.hpp"

namespace tavex::apply {
namespace {

TEST(VerifyFileTest, TheLengthThenTheDigestInEitherCase) {
  TempDir dir;
  const std::filesystem::path file = dir.path() / "u.tar.gz";
  // More than one 1 MiB read.
  const std::string content((3 << 20) + 5, 'z');
  put_file_bytes(file, content);
  const std::string digest = hex_digest(sha256(content));

  EXPECT_TRUE(verify_file(file, content.size(), digest).has_value());
  EXPECT_TRUE(verify_file(file, content.size(), test_support::upper_case(digest)).has_value());
  // A wrong length names the expected size. A wrong digest reports the digest the file actually
  // has. A missing file fails with io(ENOENT) before any length or digest check.
  EXPECT_EQ(verify_file(file, content.size() + 1, digest).error(),
            Error::integrity(file.string() + ": not " + std::to_string(content.size() + 1) + " bytes"));
  EXPECT_EQ(verify_file(file, content.size(), std::string(64, '0')).error(),
            Error::integrity(file.string() + ": sha256 " + digest));
  EXPECT_EQ(verify_file(dir.path() / "missing", 0, digest).error(), Error::io(ENOENT));
}

}  // namespace
}  // namespace tavex::apply
