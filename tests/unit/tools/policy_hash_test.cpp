/*
 * Checks that policy_hash wraps the standard Base64 of a script's SHA-256 in single quotes after a
 * sha256- prefix.
 */
#include "tools/policy_hash.hpp"

#include <gtest/gtest.h>

namespace tavex::tools {
namespace {

TEST(PolicyHashTest, StandardBase64OfSha256) {
  EXPECT_EQ(policy_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(policy_hash("alert('Hello, world.');"), "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
}

}  // namespace
}  // namespace tavex::tools
