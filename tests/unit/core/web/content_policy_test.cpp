/*
 * Tests policy_header, which normalises a Content-Security-Policy text and appends hashes and
 * nonces. It also tests fill_nonces, which replaces nonce placeholders in a page with values from
 * a counter.
 */
#include "core/web/content_policy.hpp"

#include <gtest/gtest.h>

namespace tavex::web {
namespace {

TEST(ContentPolicyTest, PolicyWithoutAdditionsKeepsItsText) {
  // With nothing to add, the built-in policy comes back unchanged, which shows it is already in
  // normalised form.
  EXPECT_EQ(policy_header(kContentSecurityPolicy, {}, {}, {}), kContentSecurityPolicy);
}

// Runs of whitespace collapse, empty directives are dropped, and directives are joined by "; ".
// script-src gains the script hashes, then the inline hashes, then the script nonces. style-src
// gains the style nonces even though it started with no source.
TEST(ContentPolicyTest, DirectivesAreNormalisedAndExtended) {
  const std::string_view scripts[] = {"'sha256-a'", "'sha256-b'"};
  const std::string_view inline_hashes[] = {"'sha256-c'"};
  PageNonces nonces{{7}, {8, 9}};
  EXPECT_EQ(policy_header("  default-src   'self' ;;script-src 'self'\thttps:;style-src;  ", scripts, inline_hashes,
                          nonces),
            "default-src 'self'; script-src 'self' https: 'sha256-a' 'sha256-b' 'sha256-c' 'nonce-7'; "
            "style-src 'nonce-8' 'nonce-9'");
}

// The counter starts at 41, so the first nonce is 42. Placeholders are filled left to right, each
// with a fresh value, and the values are returned grouped by kind.
TEST(ContentPolicyTest, FillNonces) {
  uint64_t next = 41;
  auto counter = [&next] { return ++next; };
  std::string page = "<p>no placeholders</p>";
  PageNonces none = fill_nonces(page, counter);
  EXPECT_TRUE(none.scripts.empty() && none.styles.empty());
  EXPECT_EQ(page, "<p>no placeholders</p>");

  page = "__TAVEX_STYLE_NONCE__|__TAVEX_SCRIPT_NONCE____TAVEX_SCRIPT_NONCE__|";
  PageNonces filled = fill_nonces(page, counter);
  EXPECT_EQ(page, "42|4344|");
  EXPECT_EQ(filled.styles, std::vector<uint64_t>{42});
  EXPECT_EQ(filled.scripts, (std::vector<uint64_t>{43, 44}));
}

}  // namespace
}  // namespace tavex::web
