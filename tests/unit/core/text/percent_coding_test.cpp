/*
 * Checks that percent_decode takes escapes in either hex case and turns %00 into a real zero byte,
 * while a lone or malformed %, a plus sign and the first % of "%%41" stay as written.
 */
#include "core/text/percent_coding.hpp"

#include <gtest/gtest.h>

namespace tavex {
namespace {

TEST(PercentCodingTest, Decode) {
  const struct {
    std::string_view text;
    std::string decoded;
  } cases[] = {
      {"/a%20b", "/a b"},         {"%2Fetc%2fhosts", "/etc/hosts"}, {"%41%4a%4A", "AJJ"},
      {"100%", "100%"},           {"%4", "%4"},                      {"%zz%4g", "%zz%4g"},
      {"a+b", "a+b"},             {"%00x", std::string("\0x", 2)},   {"%E2%82%AC", "\xe2\x82\xac"},
      {"%%41", "%A"},             {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace tavex
