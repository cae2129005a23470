/*
 * Tests the state file helpers. state_temp_path adds ".tmp" to the target's name. write_state_file
 * puts the content under that temporary name and then renames it over the target. read_state_file
 * reads a whole file and answers none when the file is missing. The tests check four things: a
 * replaced file holds only the new content with the umask's default mode, a failed rename leaves
 * the temporary behind until a later write succeeds, a folder or pipe at the name fails as io, and
 * a link at the temporary name is replaced rather than written through.
 */
#include "core/files/state_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex {
namespace {

TEST(StateFileTest, TemporaryNames) {
  EXPECT_EQ(state_temp_path("/d/servers.json"), "/d/servers.json.tmp");
  EXPECT_EQ(state_temp_path("/d/update-state.json"), "/d/update-state.json.tmp");
  EXPECT_EQ(state_temp_path("/d/start-marker"), "/d/start-marker.tmp");
}

TEST(StateFileTest, ReplacesWholeAndLeavesNoTemporary) {
  TempDir dir;
  const auto target = dir.path() / "servers.json";
  ASSERT_TRUE(write_state_file(target, "first, longer content").has_value());
  ASSERT_TRUE(write_state_file(target, "second").has_value());
  EXPECT_EQ(file_bytes(target), "second");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "servers.json.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The umask can only be read by setting it, so the old mask is put back at once; under a mask of
  // 022 the file must be 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(StateFileTest, FailedRenameKeepsOldFileAndTemporary) {
  TempDir dir;
  const auto target = dir.path() / "locations.json";
  std::filesystem::create_directory(target);  // a folder in the way makes the rename fail
  const auto written = write_state_file(target, "new");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code(), ErrorCode::Io);
  // The temporary keeps the new bytes after the failed rename; the next successful write must
  // still replace it and leave none behind.
  EXPECT_EQ(file_bytes(dir.path() / "locations.json.tmp"), "new");
  std::filesystem::remove(target);
  ASSERT_TRUE(write_state_file(target, "next").has_value());
  EXPECT_EQ(file_bytes(target), "next");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "locations.json.tmp"));
}

TEST(StateFileTest, ReadsWholeMissingAsNoneAndOtherFailuresAsIo) {
  TempDir dir;
  const auto target = dir.path() / "servers.json";
  // A missing file is a success holding none, not an error, so the outer and inner has_value
  // checks differ.
  auto read = read_state_file(target);
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->has_value());
  // With 100000 bytes, the read must return all of the file and not just a first piece.
  const std::string big(100000, 'x');
  ASSERT_TRUE(write_state_file(target, big).has_value());
  read = read_state_file(target);
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ(**read, big);
  std::filesystem::create_directory(dir.path() / "downloads.json");
  read = read_state_file(dir.path() / "downloads.json");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(command_error(read.error()), "io: Is a directory (os error 21)");
}

// A state file's names are the shell's own, but what lies there may be anything: a pipe at the
// file's name neither holds the start nor is read as empty, and a link at the temporary name
// is replaced rather than written through.
TEST(StateFileTest, APipeIsUnreadableAndALinkAtTheTemporaryNameIsReplaced) {
  TempDir dir;
  const auto pipe = dir.path() / "servers.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto read = read_state_file(pipe);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(command_error(read.error()), "io: not a regular file");

  const auto outside = dir.path() / "outside";
  std::filesystem::create_symlink(outside, dir.path() / "locations.json.tmp");
  ASSERT_TRUE(write_state_file(dir.path() / "locations.json", "{}").has_value());
  // The link named a path that did not exist, and it still does not, so the write went to a fresh
  // temporary and not through the link.
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(file_bytes(dir.path() / "locations.json"), "{}");
}

}  // namespace
}  // namespace tavex
