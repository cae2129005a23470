/*
 * Table tests for the version helpers. normalize_version is strict and returns either the release
 * form or an empty string. compare_versions and parse_version read every text these cases give
 * them without refusing any.
 */
#include "core/update/release/version.hpp"

#include <gtest/gtest.h>

namespace tavex::update {
namespace {

// Accepted forms are three dot-separated digit runs, with leading zeros kept. One optional
// lowercase v is dropped, a lone trailing dash is dropped, and an -rc.N suffix with digits is
// allowed. Anything else, such as two or four parts, beta, build metadata, spaces or a capital V,
// gives an empty string.
TEST(VersionTest, Normalize) {
  const struct {
    std::string_view text;
    std::string_view release;
  } cases[] = {
      {"1.3.0", "1.3.0"}, {"v1.3.0", "1.3.0"}, {"1.3.0-", "1.3.0"}, {"01.3.0", "01.3.0"},
      {"1.3.0-rc.07", "1.3.0-rc.07"}, {"1.3.0-rc.2", "1.3.0-rc.2"},
      {"1.3", ""}, {"1.3.0.1", ""}, {"1..3", ""}, {"1.3.0-rc.", ""}, {"1.3.0-rc.1a", ""},
      {"1.3.0-beta.1", ""}, {"1.3.0+build", ""}, {" 1.3.0", ""}, {"1.3.0 ", ""}, {"vv1.3.0", ""},
      {"V1.3.0", ""}, {"", ""}, {"1.3.0--", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_version(c.text), c.release) << c.text;
}

// Missing parts count as zero and parts compare as numbers, so 1.10.0 beats 1.9.9. rc.N ranks
// below its release and then by N, while other suffixes count as the plain release. A part that is
// not a number or overflows 64 bits reads as zero, which is why vv1.2.3 equals 0.2.3. A leading
// plus is read as the number, but -2 ranks below zero.
TEST(VersionTest, Compare) {
  using std::strong_ordering;
  const struct {
    std::string_view a, b;
    strong_ordering order;
  } cases[] = {
      {"1.2", "1.2.0", strong_ordering::equal},
      {"1.2", "1.2.0.0", strong_ordering::equal},
      {"1.2.0.1", "1.2", strong_ordering::greater},
      {"1.10.0", "1.9.9", strong_ordering::greater},
      {"1.2.3-rc.2", "1.2.3-rc.10", strong_ordering::less},
      {"1.2.3-rc.10", "1.2.3", strong_ordering::less},
      {"1.2.3-rc.1", "1.2.2", strong_ordering::greater},
      {"1.2.3-beta", "1.2.3", strong_ordering::equal},
      {"1.2.3-rc1", "1.2.3", strong_ordering::equal},
      {"1.2.3-RC.1", "1.2.3", strong_ordering::equal},
      {"1.2.3-rc.1-hotfix", "1.2.3", strong_ordering::equal},
      {"1.2.3-beta", "1.2.3-rc.5", strong_ordering::greater},
      {"v1.2.3", "1.2.3", strong_ordering::equal},
      {"vv1.2.3", "0.2.3", strong_ordering::equal},
      {"V1.2.3", "0.2.3", strong_ordering::equal},
      {"1.x.3", "1.0.3", strong_ordering::equal},
      {"1.+2.3", "1.2.3", strong_ordering::equal},
      {"1.+.3", "1.0.3", strong_ordering::equal},
      {"1.18446744073709551616.3", "1.0.3", strong_ordering::equal},
      {"1.-2.3", "1.0.3", strong_ordering::less},
      {"1.2.3-rc.+4", "1.2.3-rc.4", strong_ordering::equal},
      {"1.2.3-rc.-4", "1.2.3", strong_ordering::equal},
      {"15.0.1", "15.0", strong_ordering::greater},
      {"14.7.4", "15.0", strong_ordering::less},
      {"15.0", "15.0", strong_ordering::equal},
      {"", "0", strong_ordering::equal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
  }
}

// Empty pieces still count as parts: "1..3" and "1.2." have three, and the empty text has one. The
// rc number takes a leading plus, and "rc." with no digits leaves rc empty.
TEST(VersionTest, ParseCountsEmptyPieces) {
  EXPECT_EQ(parse_version("1..3").parts.size(), 3u);
  EXPECT_EQ(parse_version("1.2.").parts.size(), 3u);
  EXPECT_EQ(parse_version("").parts.size(), 1u);
  EXPECT_EQ(parse_version("1.2.3-rc.+4").rc, 4u);
  EXPECT_FALSE(parse_version("1.2.3-rc.").rc.has_value());
}

}  // namespace
}  // namespace tavex::update
