/*
 * Tests byte_range, which reads a Range header against a file size as Whole, Partial (offset,
 * length) or Unsatisfiable. It also tests content_range, which formats the matching Content-Range
 * value.
 */
#include "core/web/byte_range.hpp"

#include <gtest/gtest.h>

namespace tavex {
namespace {

using Kind = ByteRange::Kind;

// For a 10-byte file, "start-end" is inclusive, so 2-5 gives offset 2 and length 4. An end past 9
// is clipped to 9. A suffix "-3" gives offset 7, and a suffix longer than the file covers the
// whole file. A start at or past 10, or a zero suffix, is unsatisfiable. Reversed bounds, several
// ranges, another unit, a sign, and a number that overflows are all ignored as Whole. The unit is
// matched in either case, with spaces allowed.
TEST(ByteRangeTest, RangesOfATenByteFile) {
  const struct {
    std::optional<std::string_view> header;
    ByteRange range;
    std::string content_range;  // empty for a whole answer
  } cases[] = {
      {std::nullopt, {Kind::Whole, 0, 10}, ""},
      {"bytes=0-", {Kind::Partial, 0, 10}, "bytes 0-9/10"},
      {"bytes=2-5", {Kind::Partial, 2, 4}, "bytes 2-5/10"},
      {"bytes=9-9", {Kind::Partial, 9, 1}, "bytes 9-9/10"},
      {"bytes=4-999", {Kind::Partial, 4, 6}, "bytes 4-9/10"},  // the end is clipped
      {"bytes=-3", {Kind::Partial, 7, 3}, "bytes 7-9/10"},
      {"bytes=-30", {Kind::Partial, 0, 10}, "bytes 0-9/10"},  // a suffix longer than the file
      {"Bytes = 1-1 ", {Kind::Partial, 1, 1}, "bytes 1-1/10"},
      {"bytes=10-", {Kind::Unsatisfiable, 0, 0}, "bytes */10"},
      {"bytes=12-20", {Kind::Unsatisfiable, 0, 0}, "bytes */10"},
      {"bytes=-0", {Kind::Unsatisfiable, 0, 0}, "bytes */10"},
      // Not one well-formed byte range: ignored.
      {"bytes=5-2", {Kind::Whole, 0, 10}, ""},
      {"bytes=0-1,4-5", {Kind::Whole, 0, 10}, ""},
      {"items=0-1", {Kind::Whole, 0, 10}, ""},
      {"bytes=a-", {Kind::Whole, 0, 10}, ""},
      {"bytes=+1-2", {Kind::Whole, 0, 10}, ""},
      {"bytes=-", {Kind::Whole, 0, 10}, ""},
      {"bytes 0-1", {Kind::Whole, 0, 10}, ""},
      {"bytes=99999999999999999999-", {Kind::Whole, 0, 10}, ""},
  };
  for (const auto& c : cases) {
    const ByteRange range = byte_range(c.header, 10);
    EXPECT_EQ(range, c.range) << c.header.value_or("(none)");
    if (!c.content_range.empty()) {
      // Whole answers are skipped here, since they send no Content-Range.
      EXPECT_EQ(content_range(range, 10), c.content_range) << *c.header;
    }
  }
}

// A file of 0 bytes has no byte to point at, so every range is unsatisfiable. Only a request
// without a header answers Whole with length 0.
TEST(ByteRangeTest, AnEmptyFileHasNoSatisfiableRange) {
  EXPECT_EQ(byte_range(std::nullopt, 0), (ByteRange{Kind::Whole, 0, 0}));
  for (std::string_view header : {"bytes=0-", "bytes=0-0", "bytes=-1"}) {
    EXPECT_EQ(byte_range(header, 0).kind, Kind::Unsatisfiable) << header;
  }
  EXPECT_EQ(content_range(byte_range("bytes=0-", 0), 0), "bytes */0");
}

}  // namespace
}  // namespace tavex
