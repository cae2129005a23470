/*
 * Checks that lossy leaves valid text unchanged and replaces a truncated sequence with one U+FFFD,
 * but gives each byte of a surrogate or overlong form its own; is_valid holds exactly when lossy
 * changes nothing.
 */
#include "core/text/utf8.hpp"

#include <gtest/gtest.h>

namespace tavex::utf8 {
namespace {

TEST(Utf8Test, LossyReplacesEachBrokenSequence) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xD1\x84", "\xD1\x84"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                          // truncated three-byte sequence
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy(c.in), c.out);
    EXPECT_EQ(is_valid(c.in), c.in == c.out);
  }
}

}  // namespace
}  // namespace tavex::utf8
