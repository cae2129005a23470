// The removal of an owned tree: folders whose modes forbid it to their owner, links inside and
// at the path that must go as themselves, paths that are no folder or nothing, the depth bound
// and the failure that stays. Mode cases run as an ordinary user: root ignores folder modes.

#include "core/files/remove_tree.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/file_bytes.hpp"
#include "tests/support/ordinary_user.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex {
namespace {

using test_support::hand_to_nobody;
using test_support::run_as_ordinary_user;

unsigned mode_of(const std::filesystem::path& path) {
  return static_cast<unsigned>(std::filesystem::symlink_status(path).permissions());
}

void set_mode(const std::filesystem::path& path, unsigned mode) {
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

class RemoveTreeTest : public ::testing::Test {
 protected:
  std::filesystem::path tree() const { return dir_.path() / "tree"; }
  // remove_tree of the path in a child run as an ordinary user: 0 when it succeeded, the system's
  // error number when it failed with io, 124 for any other failure.
  int remove_as_ordinary_user(const std::filesystem::path& path) {
    hand_to_nobody(dir_.path());
    return run_as_ordinary_user([&] {
      const Result<void> removed = remove_tree(path);
      if (removed) return 0;
      return removed.error().code() == ErrorCode::Io ? removed.error().os_errno() : 124;
    });
  }
  TempDir dir_;
};

TEST_F(RemoveTreeTest, FoldersWithoutOwnerWriteOrSearchPermissionAreRemoved) {
  std::filesystem::create_directories(tree() / "read-only/no-search/deeper");
  put_file_bytes(tree() / "read-only/file", "x");
  put_file_bytes(tree() / "read-only/no-search/file", "x");
  set_mode(tree() / "read-only/file", 0400);
  set_mode(tree() / "read-only/no-search/deeper", 0555);
  set_mode(tree() / "read-only/no-search", 0400);
  set_mode(tree() / "read-only", 0555);
  set_mode(tree(), 0500);
  EXPECT_EQ(remove_as_ordinary_user(tree()), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree())));
}

TEST_F(RemoveTreeTest, LinksGoThemselvesAndWhatTheyNameStaysAsItWas) {
  const std::filesystem::path outside = dir_.path() / "outside";
  std::filesystem::create_directories(outside / "inner");
  put_file_bytes(outside / "kept", "kept");
  set_mode(outside / "inner", 0555);
  set_mode(outside, 0555);
  std::filesystem::create_directories(tree() / "folder");
  std::filesystem::create_directory_symlink(outside, tree() / "folder/to-folder");
  std::filesystem::create_directory_symlink(outside / "inner", tree() / "to-inner");
  std::filesystem::create_symlink(outside / "kept", tree() / "to-file");
  std::filesystem::create_symlink(dir_.path() / "nowhere", tree() / "dangling");
  set_mode(tree() / "folder", 0555);
  const std::filesystem::path link_at_path = dir_.path() / "link-at-path";
  std::filesystem::create_directory_symlink(outside, link_at_path);

  EXPECT_EQ(remove_as_ordinary_user(tree()), 0);
  EXPECT_EQ(remove_as_ordinary_user(link_at_path), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree())));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link_at_path)));
  EXPECT_EQ(file_bytes(outside / "kept"), "kept");
  EXPECT_TRUE(std::filesystem::is_directory(outside / "inner"));
  EXPECT_EQ(mode_of(outside), 0555u);
  EXPECT_EQ(mode_of(outside / "inner"), 0555u);
}

TEST_F(RemoveTreeTest, PathsThatAreNoFolderOrNothing) {
  put_file_bytes(dir_.path() / "file", "x");
  ASSERT_EQ(::mkfifo((dir_.path() / "pipe").c_str(), 0600), 0);
  const char* const cases[] = {"file/below", "file", "pipe", "absent", "absent/below"};
  for (const char* name : cases) {
    const std::filesystem::path path = dir_.path() / name;
    EXPECT_TRUE(remove_tree(path)) << name;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << name;
  }
}

TEST_F(RemoveTreeTest, AChainDeeperThanTheBoundIsRefusedAsIo) {
  std::filesystem::path deepest = tree();
  for (size_t level = 1; level < kMaxRemovalDepth; ++level) deepest /= "d";
  std::filesystem::create_directories(deepest);
  EXPECT_TRUE(remove_tree(tree()));
  EXPECT_FALSE(std::filesystem::exists(tree()));

  std::filesystem::create_directories(deepest / "d");
  const Result<void> removed = remove_tree(tree());
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), Error::io(ENAMETOOLONG));
}

// The folder holding the path is not the tree's: its mode is left as it is, and the failure keeps
// the system's error number.
TEST_F(RemoveTreeTest, AFolderThatCannotBeRemovedIsIoWithTheSystemsErrorNumber) {
  std::filesystem::create_directories(tree() / "inner");
  set_mode(dir_.path(), 0555);
  EXPECT_EQ(remove_as_ordinary_user(tree()), EACCES);
  EXPECT_FALSE(std::filesystem::exists(tree() / "inner"));
  EXPECT_EQ(mode_of(dir_.path()), 0555u);
}

}  // namespace
}  // namespace tavex
