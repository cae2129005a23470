// The start marker: written whole through its temporary file, read with white space trimmed,
// and nothing at all from a file that is missing, not UTF-8, not a file, or too large.

#include "core/update/apply/start_marker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::apply {
namespace {

TEST(StartMarkerTest, WritesTheTextAloneThroughItsTemporaryFile) {
  TempDir dir;
  put_file_bytes(dir.path() / "start-marker", "1.2.0\n");
  ASSERT_TRUE(write_start_marker(dir.path(), "1.3.0"));
  EXPECT_EQ(file_bytes(dir.path() / "start-marker"), "1.3.0");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "start-marker.tmp"));
  EXPECT_EQ(read_start_marker(dir.path()), "1.3.0");
  const auto refused = write_start_marker(dir.path() / "missing", "1.3.0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), ErrorCode::Io);
}

TEST(StartMarkerTest, ReadsTrimmedTextOrNothing) {
  struct Case {
    const char* label;
    std::string content;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"a line break after it", "1.4.0\n", "1.4.0"},
      {"blanks around it", " \t1.4.0 \r\n", "1.4.0"},
      {"Unicode white space", "\u00a01.4.0\u2003", "1.4.0"},
      {"empty", "", ""},
      {"not UTF-8", "1.4.0\xff", std::nullopt},
      {"too large for a version", std::string(8192, '1'), std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    put_file_bytes(dir.path() / "start-marker", c.content);
    EXPECT_EQ(read_start_marker(dir.path()), c.read) << c.label;
  }
}

TEST(StartMarkerTest, NoMarkerFromAMissingFileAFolderOrAPipe) {
  TempDir dir;
  EXPECT_EQ(read_start_marker(dir.path()), std::nullopt);
  std::filesystem::create_directory(dir.path() / "start-marker");
  EXPECT_EQ(read_start_marker(dir.path()), std::nullopt);
  std::filesystem::remove(dir.path() / "start-marker");
  ASSERT_EQ(::mkfifo((dir.path() / "start-marker").c_str(), 0600), 0);
  EXPECT_EQ(read_start_marker(dir.path()), std::nullopt);  // returns at once: nobody writes the pipe
  remove_start_marker(dir.path());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path() / "start-marker")));
  remove_start_marker(dir.path());
}

}  // namespace
}  // namespace tavex::apply
