#include "core/web/asset_scope.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex {
namespace {

namespace fs = std::filesystem;

// granted/ is allowed and granted/private/ forbidden; outside/ is neither.
class AssetScopeTest : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path& root = dir.path();
    fs::create_directories(root / "granted" / "sub");
    fs::create_directories(root / "granted" / "private");
    fs::create_directories(root / "outside");
    fs::create_directories(root / "granted-evil");
    put_file_bytes(root / "granted" / "a.webm", "video");
    put_file_bytes(root / "granted" / "sub" / "b.txt", "text");
    put_file_bytes(root / "granted" / "private" / "x.txt", "private");
    put_file_bytes(root / "outside" / "secret.txt", "secret");
    put_file_bytes(root / "granted-evil" / "x.txt", "evil");
    fs::create_symlink("a.webm", root / "granted" / "link_in");
    fs::create_symlink("../outside/secret.txt", root / "granted" / "link_out");
    fs::create_symlink("../outside", root / "granted" / "dir_out");
    fs::create_symlink("../granted/a.webm", root / "outside" / "into_granted");
    fs::create_symlink("granted", root / "alias");
    ASSERT_EQ(::mkfifo((root / "granted" / "pipe").c_str(), 0600), 0);
    ASSERT_TRUE(scope.allow(root / "granted" / ""));
    ASSERT_TRUE(scope.forbid(root / "granted" / "private"));
  }

  std::string outcome(const fs::path& file) const {
    auto opened = scope.open(file);
    if (!opened) return opened.error().display();
    std::string bytes(opened->size, '\0');
    if (::pread(opened->fd.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return "short read";
    return bytes;
  }

  TempDir dir;
  AssetScope scope;
};

TEST_F(AssetScopeTest, ServesByCanonicalPathOnly) {
  const std::string outside = "refused: outside the asset scope";
  const std::string missing = "not found: no such file";
  const struct {
    std::string file;  // below the test folder
    std::string outcome;
  } cases[] = {
      {"granted/a.webm", "video"},
      {"granted/sub/b.txt", "text"},
      {"granted/./sub/../a.webm", "video"},
      {"granted/link_in", "video"},
      {"outside/into_granted", "video"},  // its canonical path lies inside
      {"alias/a.webm", "video"},
      {"granted/link_out", outside},
      {"granted/dir_out/secret.txt", outside},
      {"granted/../outside/secret.txt", outside},
      {"outside/secret.txt", outside},
      {"granted-evil/x.txt", outside},  // a sibling that shares the folder's name as a prefix
      {"granted/private/x.txt", outside},
      {"granted/missing.webm", missing},
      {"outside/missing.webm", outside},  // nothing is told about files outside
      {"granted/sub", missing},           // a folder
      {"granted/pipe", missing},          // and a named pipe, without blocking
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(dir.path() / c.file), c.outcome) << c.file;
  EXPECT_EQ(outcome("granted/a.webm"), outside);  // a relative path
}

TEST_F(AssetScopeTest, TheLatestChangeOfAFolderDecides) {
  const std::string outside = "refused: outside the asset scope";
  // Forbidding the link's form refuses what is asked through it, not the folder's own form.
  ASSERT_TRUE(scope.forbid(dir.path() / "alias"));
  EXPECT_EQ(outcome(dir.path() / "alias" / "a.webm"), outside);
  EXPECT_EQ(outcome(dir.path() / "granted" / "a.webm"), "video");

  ASSERT_TRUE(scope.forbid(dir.path() / "granted"));
  EXPECT_EQ(outcome(dir.path() / "granted" / "a.webm"), outside);
  EXPECT_EQ(outcome(dir.path() / "granted" / "missing.webm"), outside);

  // A folder allowed again after its forbid (a location added again) is served again, while an
  // older forbid inside it still stands only where no later allow covers it.
  ASSERT_TRUE(scope.allow(dir.path() / "granted" / "sub"));
  EXPECT_EQ(outcome(dir.path() / "granted" / "sub" / "b.txt"), "text");
  EXPECT_EQ(outcome(dir.path() / "granted" / "a.webm"), outside);
  ASSERT_TRUE(scope.allow(dir.path() / "granted"));
  EXPECT_EQ(outcome(dir.path() / "granted" / "a.webm"), "video");
  EXPECT_EQ(outcome(dir.path() / "granted" / "private" / "x.txt"), "private");
}

TEST_F(AssetScopeTest, OnlyAbsoluteFoldersChangeTheScope) {
  EXPECT_EQ(scope.allow("relative/folder").error(), Error::refused("not an absolute path: relative/folder"));
  EXPECT_EQ(scope.forbid("").error(), Error::refused("not an absolute path: "));
  AssetScope empty;
  EXPECT_EQ(empty.open(dir.path() / "granted" / "a.webm").error().display(), "refused: outside the asset scope");
}

}  // namespace
}  // namespace tavex
