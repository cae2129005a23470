/*
 * Checks that split on '.' keeps empty pieces at either end and between adjacent separators, so
 * each case has one more piece than separators, and empty text gives one empty piece.
 */
#include "core/text/split.hpp"

#include <gtest/gtest.h>

namespace tavex {
namespace {

TEST(SplitTest, KeepsEveryPieceBetweenTheSeparators) {
  using Pieces = std::vector<std::string_view>;
  const struct {
    std::string_view text;
    Pieces pieces;
  } cases[] = {
      {"", {""}},
      {"1", {"1"}},
      {"1.2.3", {"1", "2", "3"}},
      {".", {"", ""}},
      {"1..3", {"1", "", "3"}},
      {".2.", {"", "2", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text, '.'), c.pieces) << c.text;
}

}  // namespace
}  // namespace tavex
