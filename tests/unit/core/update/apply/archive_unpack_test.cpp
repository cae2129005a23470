// The update archive unpacked into its staging folder: the root rule with its texts, gzip or
// plain tar, the recorded modes and times, and hostile archives that try to write outside.

#include "core/update/apply/archive_unpack.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/file_bytes.hpp"
#include "tests/support/ordinary_user.hpp"
#include "tests/support/tar_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::apply {
namespace {

using test_support::TarBuilder;

class UnpackTest : public ::testing::Test {
 protected:
  std::filesystem::path write_archive(const std::string& bytes) {
    const std::filesystem::path path = dir_.path() / "update.tar.gz";
    put_file_bytes(path, bytes);
    return path;
  }
  std::filesystem::path staging() const { return dir_.path() / "updates/staging-1.4.0"; }
  TempDir dir_;
};

TEST(ArchiveRootTest, RootRules) {
  struct Case {
    const char* label;
    std::vector<RootEntry> entries;
    std::string error;  // empty: entries[0] is the bundle
  };
  const Case cases[] = {
      {"bundle alone", {{"Tavex.app", true}}, ""},
      {"apple double beside it", {{"Tavex.app", true}, {"._Tavex.app", false}}, ""},
      {"another file", {{"Tavex.app", true}, {"README", false}}, "integrity: archive root has README"},
      {"a folder holding the bundle", {{"release", true}}, "integrity: archive root has release"},
      {"two bundles", {{"Tavex.app", true}, {"Other.app", true}}, "integrity: archive holds 2 bundles"},
      {"empty", {}, "integrity: archive holds 0 bundles"},
      {"a file named like a bundle", {{"Tavex.app", false}}, "integrity: archive root has Tavex.app"},
      {"upper case extension", {{"Tavex.APP", true}}, "integrity: archive root has Tavex.APP"},
      {"only the extension", {{".app", true}}, "integrity: archive root has .app"},
      {"not UTF-8", {{"Tavex.app", true}, {"x\xff", false}}, "integrity: archive root has x\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    const Result<size_t> found = check_archive_root(c.entries);
    if (c.error.empty()) {
      ASSERT_TRUE(found) << c.label << ": " << found.error().display();
      EXPECT_EQ(*found, 0u) << c.label;
    } else {
      ASSERT_FALSE(found) << c.label;
      EXPECT_EQ(found.error().display(), c.error) << c.label;
    }
  }
}

TEST_F(UnpackTest, GzipAndPlainTarBothUnpackTheBundle) {
  for (const bool gzip : {true, false}) {
    TarBuilder tar(TarBuilder::Format::Pax, gzip);
    tar.directory("Tavex.app").file("Tavex.app/Contents/MacOS/tavex", "program", 0755).file("._Tavex.app", "meta");
    const Result<std::filesystem::path> bundle = unpack_archive(write_archive(tar.finish()), staging());
    ASSERT_TRUE(bundle) << bundle.error().display();
    EXPECT_EQ(*bundle, staging() / "Tavex.app");
    EXPECT_EQ(file_bytes(*bundle / "Contents/MacOS/tavex"), "program");
  }
}

TEST_F(UnpackTest, ModesKeepOnlyTheirPermissionBitsAndTimesAreRecorded) {
  TarBuilder tar;
  tar.file("Tavex.app/Contents/MacOS/tavex", "program", 04755).file("Tavex.app/Contents/data", "x", 01640);
  const Result<std::filesystem::path> bundle = unpack_archive(write_archive(tar.finish()), staging());
  ASSERT_TRUE(bundle) << bundle.error().display();
  struct stat program{};
  struct stat data{};
  ASSERT_EQ(::stat((*bundle / "Contents/MacOS/tavex").c_str(), &program), 0);
  ASSERT_EQ(::stat((*bundle / "Contents/data").c_str(), &data), 0);
  EXPECT_EQ(program.st_mode & 07777, 0755u);
  EXPECT_EQ(data.st_mode & 07777, 0640u);
  EXPECT_EQ(program.st_mtime, 1700000000);
}

// Even when its folders forbid their owner to write (an earlier archive recorded them so): run
// as an ordinary user, whom folder modes bind.
TEST_F(UnpackTest, AnEarlierStagingFolderIsReplaced) {
  std::filesystem::create_directories(staging() / "Old.app/Contents");
  put_file_bytes(staging() / "Old.app/Contents/file", "old");
  std::filesystem::permissions(staging() / "Old.app", std::filesystem::perms(0555));
  TarBuilder tar;
  tar.file("Tavex.app/Contents/MacOS/tavex", "program");
  const std::filesystem::path archive = write_archive(tar.finish());
  test_support::hand_to_nobody(dir_.path());
  EXPECT_EQ(test_support::run_as_ordinary_user([&] { return unpack_archive(archive, staging()) ? 0 : 1; }), 0);
  EXPECT_FALSE(std::filesystem::exists(staging() / "Old.app"));
  EXPECT_EQ(file_bytes(staging() / "Tavex.app/Contents/MacOS/tavex"), "program");
}

TEST_F(UnpackTest, RootRefusalsComeFromTheUnpackedFolder) {
  TarBuilder nested;
  nested.file("release/Tavex.app/Contents/MacOS/tavex", "program");
  const auto refused = unpack_archive(write_archive(nested.finish()), staging());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "integrity: archive root has release");

  TarBuilder empty;
  const auto none = unpack_archive(write_archive(empty.finish()), staging());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "integrity: archive holds 0 bundles");
}

TEST_F(UnpackTest, UnreadableArchivesAreIoErrors) {
  const auto missing = unpack_archive(dir_.path() / "missing.tar.gz", staging());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), ErrorCode::Io);
  const auto garbage = unpack_archive(write_archive("\x1f\x8bnot really gzip at all"), staging());
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().code(), ErrorCode::Io);
}

// Each archive tries to put "evil" outside the staging folder; none may succeed.
TEST_F(UnpackTest, HostileArchivesWriteNothingOutsideTheStagingFolder) {
  const std::filesystem::path outside = dir_.path() / "outside";
  std::filesystem::create_directories(outside);
  put_file_bytes(outside / "victim", "untouched");
  struct Case {
    const char* label;
    std::string archive;
  };
  auto build = [](auto&& add) {
    TarBuilder tar;
    tar.directory("Tavex.app");
    add(tar);
    return tar.finish();
  };
  const std::string out = outside.string();
  const Case cases[] = {
      {"a parent step", build([](TarBuilder& t) { t.file("Tavex.app/../../../outside/evil", "x"); })},
      {"an absolute path", build([&](TarBuilder& t) { t.file(out + "/evil", "x"); })},
      {"through a link to outside",
       build([&](TarBuilder& t) { t.symlink("Tavex.app/out", out).file("Tavex.app/out/evil", "x"); })},
      {"a hard link to a file outside", build([&](TarBuilder& t) { t.hardlink("Tavex.app/evil", out + "/victim"); })},
      {"a hard link up and out", build([](TarBuilder& t) { t.hardlink("Tavex.app/evil", "../../../outside/victim"); })},
      {"a hard link through a link",
       build([&](TarBuilder& t) { t.symlink("Tavex.app/out", out).hardlink("Tavex.app/evil", "Tavex.app/out/victim"); })},
  };
  for (const Case& c : cases) {
    const auto unpacked = unpack_archive(write_archive(c.archive), staging());
    EXPECT_FALSE(unpacked) << c.label;
    if (!unpacked) {
      EXPECT_EQ(unpacked.error().code(), ErrorCode::Io) << c.label << ": " << unpacked.error().display();
    }
    EXPECT_FALSE(std::filesystem::exists(outside / "evil")) << c.label;
    EXPECT_EQ(file_bytes(outside / "victim"), "untouched") << c.label;
    std::error_code ignored;
    EXPECT_FALSE(std::filesystem::exists(staging() / "Tavex.app/evil", ignored) &&
                 std::filesystem::equivalent(staging() / "Tavex.app/evil", outside / "victim", ignored))
        << c.label;
  }
}

// Links inside the bundle are recreated as links, and a staging folder reached through a link
// of the user's own unpacks all the same.
TEST_F(UnpackTest, LinksInsideTheBundleAndALinkedCacheFolder) {
  std::filesystem::create_directories(dir_.path() / "real-cache");
  std::filesystem::create_directory_symlink(dir_.path() / "real-cache", dir_.path() / "cache");
  TarBuilder tar;
  tar.file("Tavex.app/Contents/MacOS/tavex", "program", 0755)
      .symlink("Tavex.app/Contents/MacOS/current", "tavex")
      .hardlink("Tavex.app/Contents/MacOS/again", "Tavex.app/Contents/MacOS/tavex");
  const std::filesystem::path linked_staging = dir_.path() / "cache/updates/staging-1.4.0";
  const auto bundle = unpack_archive(write_archive(tar.finish()), linked_staging);
  ASSERT_TRUE(bundle) << bundle.error().display();
  EXPECT_EQ(std::filesystem::read_symlink(*bundle / "Contents/MacOS/current"), "tavex");
  EXPECT_EQ(file_bytes(*bundle / "Contents/MacOS/again"), "program");
}

}  // namespace
}  // namespace tavex::apply
