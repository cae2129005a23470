/*
 * Tests accepted_query, which returns a return link's query unchanged only when the link starts
 * with kPrefix and the query follows a strict rule, and returns nothing otherwise.
 */
#include "core/shell/return_link.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavex::return_link {
namespace {

// A link of exactly `length` bytes whose query is a valid provider piece padded by its value.
std::string link_of_length(size_t length) {
  // length must be at least the size of kPrefix plus provider=; the rest of the link is filled
  // with p so the provider value is never empty.
  const std::string head = std::string(kPrefix) + "provider=";
  return head + std::string(length - head.size(), 'p');
}

// Accepted queries come back byte for byte. Key order is free, a value may hold = or be empty once
// provider has a value, percent escapes and + ~ . _ - pass, and a link of exactly 1024 bytes is
// still accepted.
TEST(ReturnLinkTest, AcceptsValidQueriesUnchanged) {
  const std::string cases[] = {
      "provider=example&code=abc",
      "code=abc&provider=example",
      "provider=a=b",
      "provider=x&provider=",
      "provider=x&code=&error=",
      "provider=x&code=a%2Fb+c~d.e_f-g",
      link_of_length(1024).substr(kPrefix.size()),
  };
  for (const std::string& query : cases) {
    const std::string link = std::string(kPrefix) + query;
    const auto accepted = accepted_query(link);
    ASSERT_TRUE(accepted.has_value()) << link;
    EXPECT_EQ(*accepted, query);
  }
}

// Refused cases include: a link one byte over 1024, a missing query, any other scheme, host or
// path (case counts), a missing or empty provider, an empty piece, an unknown or miscased key, a
// key with no =, and the characters # / : space, non-ASCII and NUL.
TEST(ReturnLinkTest, IgnoresLinksThatBreakARule) {
  const std::string cases[] = {
      link_of_length(1025),
      std::string(kPrefix),
      "tavex://auth/oidc",
      "tavex://auth/other?provider=x",
      "https://auth/oidc?provider=x",
      "TAVEX://auth/oidc?provider=x",
      "xtavex://auth/oidc?provider=x",
      "tavex://auth/oidc?code=abc",
      "tavex://auth/oidc?provider=",
      "tavex://auth/oidc?provider=x&",
      "tavex://auth/oidc?&provider=x",
      "tavex://auth/oidc?provider=x&&code=a",
      "tavex://auth/oidc?provider=x&state=s",
      "tavex://auth/oidc?provider=x&Code=a",
      "tavex://auth/oidc?provider=x&=a",
      "tavex://auth/oidc?provider=x&code",
      "tavex://auth/oidc?provider=x#frag",
      "tavex://auth/oidc?provider=x/y",
      "tavex://auth/oidc?provider=x:y",
      "tavex://auth/oidc?provider=x y",
      "tavex://auth/oidc?provider=\xc3\xa9",
      std::string("tavex://auth/oidc?provider=x\0", 29),
  };
  for (const std::string& link : cases) EXPECT_FALSE(accepted_query(link).has_value()) << link;
}

}  // namespace
}  // namespace tavex::return_link
