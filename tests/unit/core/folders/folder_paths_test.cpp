/*
 * Tests folders::resolve_path and folders::confine, which keep a relative path inside a granted
 * root. resolve_path refuses malformed paths and any path that leads out through a link. The
 * fixture builds a root with a subfolder, a link that stays inside and one that leads out, a
 * dangling link, and a link to a sibling whose name starts with the root's name. An accepted path
 * comes back as the root joined with the path unchanged. refusal() turns either outcome into one
 * string, so each case is a single comparison.
 */
#include "core/folders/folder_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.hpp"

namespace tavex {
namespace {

namespace fs = std::filesystem;

// root/ holds sub/ with a file, a link to sub, a link out of the root, a dangling link, and a
// link to a sibling whose name merely begins with the root's name.
class FolderPathsTest : public testing::Test {
 protected:
  FolderPathsTest() : root(dir.path() / "granted"), outside(dir.path() / "elsewhere") {
    fs::create_directories(root / "sub");
    fs::create_directories(outside);
    fs::create_directories(dir.path() / "grantedx");
    std::ofstream(root / "sub" / "file.txt") << "x";
    fs::create_directory_symlink("sub", root / "inside");
    fs::create_directory_symlink(outside, root / "out");
    fs::create_symlink(root / "missing", root / "dangling");
    fs::create_directory_symlink(dir.path() / "grantedx", root / "prefix");
  }

  std::string refusal(const Result<fs::path>& result) {
    // An accepted path is written after "accepted"; an error is written as its code text followed
    // by its message.
    if (result) return "accepted " + result->native();
    return std::string(result.error().code_text()) + " " + result.error().text();
  }

  TempDir dir;
  fs::path root;
  fs::path outside;
};

TEST_F(FolderPathsTest, MalformedRelativePathsAreRefusedWithTheirOwnText) {
  // None of these is a plain relative path: empty, absolute, a trailing or doubled slash, "." or
  // ".." parts, a backslash, an embedded NUL, or "/". Each is refused with the path itself in the
  // text.
  const std::string cases[] = {"", "/x", "x/", "x//y", "./x", "x/./y", "x/../y", "..", "sub/..", "x\\y",
                               std::string("a\0b", 3), "/"};
  for (const std::string& rel : cases) {
    EXPECT_EQ(refusal(folders::resolve_path(root, rel)), "refused path outside the root: " + rel) << rel;
  }
}

TEST_F(FolderPathsTest, AcceptedPathsAreJoinedUnchanged) {
  // "." alone is accepted as the root. Missing files and folders below existing ones are accepted,
  // and so are a link that stays inside and names like "..." or ones holding spaces and non-ASCII.
  const struct {
    std::string rel;
    fs::path joined;
  } cases[] = {
      {".", root},
      {"sub/file.txt", root / "sub" / "file.txt"},
      {"not-yet.txt", root / "not-yet.txt"},                        // missing, its folder exists
      {"sub/new/deeper/clip.mkv", root / "sub/new/deeper/clip.mkv"},  // missing folders too
      {"inside/file.txt", root / "inside" / "file.txt"},            // a link that stays inside
      {"inside", root / "inside"},
      {"...", root / "..."},
      {"a b/ü", root / "a b" / "ü"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(folders::resolve_path(root, c.rel)), "accepted " + c.joined.native()) << c.rel;
}

TEST_F(FolderPathsTest, LinksLeadingOutAreRefusedWithTheWholePath) {
  // "prefix" leads to "grantedx", whose path begins with the root's path as a string. It must
  // still be refused, so the check compares whole path parts. Each of these refusals names the
  // whole joined path.
  for (const std::string rel : {"out", "out/x", "out/new/deeper", "prefix", "prefix/y"}) {
    EXPECT_EQ(refusal(folders::resolve_path(root, rel)), "refused path outside the root: " + (root / rel).native()) << rel;
  }
  // A dangling link is refused with ENOENT and names the link, even when more follows below it.
  EXPECT_EQ(refusal(folders::resolve_path(root, "dangling")),
            "refused " + (root / "dangling").native() + ": No such file or directory (os error 2)");
  EXPECT_EQ(refusal(folders::resolve_path(root, "dangling/x")),
            "refused " + (root / "dangling").native() + ": No such file or directory (os error 2)");
}

TEST_F(FolderPathsTest, ARootThatCouldBeReadAsAnotherPlaceIsRefused) {
  // A root with ".." in it, or one given as relative, is refused, whatever the path below is.
  EXPECT_EQ(refusal(folders::resolve_path(root / "sub" / "..", "file")), "refused path outside the root: file");
  EXPECT_EQ(refusal(folders::resolve_path(".", "file")), "refused path outside the root: file");
  EXPECT_EQ(refusal(folders::resolve_path("./granted", "file")), "refused path outside the root: file");
  // A "." inside the root is read away; the root still confines.
  EXPECT_EQ(refusal(folders::resolve_path(dir.path() / "." / "granted", "sub")),
            "accepted " + (dir.path() / "." / "granted" / "sub").native());
  // A link as the root is followed: its canonical target is what confines.
  fs::create_directory_symlink(root, dir.path() / "link-to-root");
  EXPECT_EQ(refusal(folders::resolve_path(dir.path() / "link-to-root", "sub/file.txt")),
            "accepted " + (dir.path() / "link-to-root" / "sub/file.txt").native());
}

TEST_F(FolderPathsTest, ARemovedOrMovedRootRefusesAllButItself) {
  // Once the root is gone, every path below it is refused with ENOENT naming the root. Only "." is
  // still accepted.
  fs::rename(root, dir.path() / "moved");
  EXPECT_EQ(refusal(folders::resolve_path(root, "sub")),
            "refused root " + root.native() + ": No such file or directory (os error 2)");
  EXPECT_EQ(refusal(folders::resolve_path(root, "new.txt")),
            "refused root " + root.native() + ": No such file or directory (os error 2)");
  EXPECT_EQ(refusal(folders::resolve_path(root, ".")), "accepted " + root.native());
}

TEST_F(FolderPathsTest, PathsOf64KiBOrMoreAreRefusedAsTooLong) {
  std::string below;
  while (below.size() < 64 * 1024 - 2) below += "a/";
  below += "a";
  ASSERT_EQ(below.size(), 64u * 1024 - 1);
  // Far beyond what the system opens, but nothing of it exists: the root is its nearest path.
  EXPECT_EQ(refusal(folders::resolve_path(root, below)), "accepted " + (root / below).native());
  // One more byte reaches 65536, and both forms are refused with ENAMETOOLONG (36).
  for (const std::string& rel : {below + "a", below + "/aaaaaaaaaaaaaaaaaaaaaaaa"}) {
    EXPECT_EQ(refusal(folders::resolve_path(root, rel)), "refused " + rel + ": File name too long (os error 36)");
  }
}

TEST_F(FolderPathsTest, ConfineRefusesATargetWithNothingExistingAboveIt) {
  // TAVEX_CHECK returns the error from the lambda early, so refusal() sees confine's error. A
  // relative target with nothing existing above it is refused.
  EXPECT_EQ(refusal([&]() -> Result<fs::path> {
              TAVEX_CHECK(folders::confine(root, "no-such-relative/x"));
              return fs::path();
            }()),
            "refused path outside the root: no-such-relative/x");
}

}  // namespace
}  // namespace tavex
