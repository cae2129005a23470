// The update archive unpacked into its staging folder: the root rule with its texts, gzip or
// plain tar, the recorded modes and times, the name rule, and hostile archives that try to write
// outside or to answer a bundle that is not in the staging folder.

#include "core/update/apply/archive_unpack.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/file_bytes.hpp"
#include "tests/support/ordinary_user.hpp"
#include "tests/support/tar_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::apply {
namespace {

using test_support::TarBuilder;

// Each test gets a fresh temporary directory; archives are written there and unpacked into
// updates/staging-1.4.0 beneath it.
class UnpackTest : public ::testing::Test {
 protected:
  // Every call writes the same path, replacing the previous archive. The .tar.gz name is kept even
  // for plain tar bytes, which shows that the format is taken from the content.
  std::filesystem::path write_archive(const std::string& bytes) {
    const std::filesystem::path path = dir_.path() / "update.tar.gz";
    put_file_bytes(path, bytes);
    return path;
  }
  std::filesystem::path staging() const { return dir_.path() / "updates/staging-1.4.0"; }
  TempDir dir_;
};

// check_archive_root sees only the top-level names and whether each is a folder. It accepts one
// folder ending in lowercase ".app" with a name before the extension, and tolerates "._"
// companions. Otherwise it names an offending entry, shown lossily when it is not UTF-8, or counts
// the bundles.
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
  // On success the answer is the index of the bundle among the entries, which is 0 in every
  // accepted case here.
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

// The same members unpack from gzip-compressed and plain tar, and the "._" companion at the root
// does not count as a second bundle.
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

// Setuid and sticky bits in the archive are dropped, so 04755 becomes 0755 and 01640 becomes 0640,
// while the member's modification time is kept on the unpacked file.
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
  // Leaves an old bundle in the staging folder and makes its folder 0555, so its contents cannot
  // be removed until that mode is changed.
  std::filesystem::create_directories(staging() / "Old.app/Contents");
  put_file_bytes(staging() / "Old.app/Contents/file", "old");
  std::filesystem::permissions(staging() / "Old.app", std::filesystem::perms(0555));
  TarBuilder tar;
  tar.file("Tavex.app/Contents/MacOS/tavex", "program");
  const std::filesystem::path archive = write_archive(tar.finish());
  // The whole temporary directory is handed to an unprivileged account before the unpack runs as
  // that user; the lambda maps success to exit status 0.
  test_support::hand_to_nobody(dir_.path());
  EXPECT_EQ(test_support::run_as_ordinary_user([&] { return unpack_archive(archive, staging()) ? 0 : 1; }), 0);
  EXPECT_FALSE(std::filesystem::exists(staging() / "Old.app"));
  EXPECT_EQ(file_bytes(staging() / "Tavex.app/Contents/MacOS/tavex"), "program");
}

// Root checks run on what was actually unpacked, so a bundle nested under release is refused, and
// an archive with no members is refused as holding 0 bundles.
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

// A missing archive and bytes that start like gzip but do not decompress both fail with the Io
// code rather than an integrity error.
TEST_F(UnpackTest, UnreadableArchivesAreIoErrors) {
  const auto missing = unpack_archive(dir_.path() / "missing.tar.gz", staging());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), ErrorCode::Io);
  const auto garbage = unpack_archive(write_archive("\x1f\x8bnot really gzip at all"), staging());
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().code(), ErrorCode::Io);
}

// Each archive tries to put "evil" outside the staging folder, to change what is there, or to
// answer a bundle that is not in it; none may succeed, and the folder outside and its file keep
// their content, mode and modification time.
TEST_F(UnpackTest, HostileArchivesWriteNothingOutsideTheStagingFolder) {
  // outside holds a release bundle folder so that a link into it can pose as a bundle, plus a
  // victim file whose mode and times are fixed below.
  const std::filesystem::path outside = dir_.path() / "outside";
  std::filesystem::create_directories(outside / "release/Tavex.app");
  put_file_bytes(outside / "victim", "untouched");
  ASSERT_EQ(::chmod((outside / "victim").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(outside.c_str(), 0700), 0);
  // An old, fixed time on the victim and on its folder means any write to the file or any new
  // entry in the folder would move their modification times, which kept() checks.
  const timespec long_ago[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (outside / "victim").c_str(), long_ago, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, outside.c_str(), long_ago, 0), 0);
  struct Case {
    const char* label;
    std::string archive;
    std::string error;  // the display text; empty: the tar reader's own io text
  };
  // build starts each archive with a real bundle folder, so the hostile member is judged on its
  // own; alone leaves the archive's root to the hostile member.
  auto build = [](auto&& add) {
    TarBuilder tar;
    tar.directory("Tavex.app");
    add(tar);
    return tar.finish();
  };
  auto alone = [](auto&& add) {
    TarBuilder tar;
    add(tar);
    return tar.finish();
  };
  using Device = TarBuilder::Device;
  const std::string out = outside.string();
  // Cases with empty error text need only fail with the Io code; the others must match the display
  // text exactly.
  const Case cases[] = {
      {"a parent step", build([](TarBuilder& t) { t.file("Tavex.app/../../../outside/evil", "x"); }), ""},
      {"an absolute path", build([&](TarBuilder& t) { t.file(out + "/evil", "x"); }),
       "Path is absolute: " + out + "/evil"},
      {"through a link to outside",
       build([&](TarBuilder& t) { t.symlink("Tavex.app/out", out).file("Tavex.app/out/evil", "x"); }), ""},
      {"a hard link to a file outside", build([&](TarBuilder& t) { t.hardlink("Tavex.app/evil", out + "/victim"); }),
       "Link target is absolute: " + out + "/victim"},
      {"a hard link up and out", build([](TarBuilder& t) { t.hardlink("Tavex.app/evil", "../../../outside/victim"); }),
       ""},
      {"a hard link through a link",
       build([&](TarBuilder& t) {
         t.symlink("Tavex.app/out", out).hardlink("Tavex.app/evil", "Tavex.app/out/victim");
       }),
       ""},
      {"a FIFO", build([](TarBuilder& t) { t.fifo("Tavex.app/pipe"); }),
       "Not a folder, file or link: Tavex.app/pipe"},
      {"a FIFO beside the bundle", build([](TarBuilder& t) { t.fifo("._pipe"); }),
       "Not a folder, file or link: ._pipe"},
      {"a character device", build([](TarBuilder& t) { t.device("Tavex.app/tty", Device::Character); }),
       "Not a folder, file or link: Tavex.app/tty"},
      {"a block device", build([](TarBuilder& t) { t.device("Tavex.app/disk", Device::Block); }),
       "Not a folder, file or link: Tavex.app/disk"},
      {"a folder named through '.' that a link then stands in for",
       build([&](TarBuilder& t) { t.directory("Tavex.app/d/.").symlink("Tavex.app/d", out); }),
       "Path contains an empty or '.' component: Tavex.app/d/./"},
      {"a root link to a bundle outside", alone([&](TarBuilder& t) { t.symlink("X.app", out + "/release/Tavex.app"); }),
       "integrity: archive root has X.app"},
      {"the staging folder itself as a link '.'", alone([&](TarBuilder& t) { t.symlink(".", out + "/release"); }),
       "Path contains an empty or '.' component: ."},
      {"the staging folder itself as a link './'", alone([&](TarBuilder& t) { t.symlink("./", out + "/release"); }),
       "Path contains an empty or '.' component: ./"},
  };
  // kept uses lstat so that a link put in place of the path cannot pass for the original, and it
  // requires both the mode and the old time to be unchanged.
  auto kept = [](const std::filesystem::path& path, mode_t mode) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == mode && st.st_mtim.tv_sec == 1600000000 &&
           st.st_mtim.tv_nsec == 0;
  };
  for (const Case& c : cases) {
    const auto unpacked = unpack_archive(write_archive(c.archive), staging());
    // If an archive is wrongly accepted, the failure message prints the path that was answered.
    EXPECT_FALSE(unpacked) << c.label << ": answered " << unpacked.value_or("");
    if (!unpacked) {
      if (c.error.empty()) {
        EXPECT_EQ(unpacked.error().code(), ErrorCode::Io) << c.label << ": " << unpacked.error().display();
      } else {
        EXPECT_EQ(unpacked.error().display(), c.error) << c.label;
      }
    }
    EXPECT_FALSE(std::filesystem::exists(outside / "evil")) << c.label;
    EXPECT_EQ(file_bytes(outside / "victim"), "untouched") << c.label;
    EXPECT_TRUE(kept(outside / "victim", 0600)) << c.label;
    EXPECT_TRUE(kept(outside, 0700)) << c.label;
    // Errors are ignored so that an absent path simply fails the exists half; a hard link left at
    // the bundle's evil path must not share the victim's file.
    std::error_code ignored;
    EXPECT_FALSE(std::filesystem::exists(staging() / "Tavex.app/evil", ignored) &&
                 std::filesystem::equivalent(staging() / "Tavex.app/evil", outside / "victim", ignored))
        << c.label;
  }
}

// One leading "./" (every name of `tar -C dir .`, the folder "./" itself among them) and a
// folder's trailing "/" are the only "." and empty name components that an archive may hold.
TEST_F(UnpackTest, DotAndEmptyNameComponents) {
  // `tar -C dir .` names the root "./", Python's tarfile "."; both are the staging folder itself.
  for (const char* root : {"./", "."}) {
    // Both root spellings, followed by "./"-prefixed members and a hard link whose target also
    // starts with "./", unpack to the same bundle path.
    TarBuilder whole_folder;
    whole_folder.directory(root)
        .directory("./Tavex.app")
        .file("./Tavex.app/Contents/MacOS/tavex", "program", 0755)
        .hardlink("./Tavex.app/Contents/MacOS/again", "./Tavex.app/Contents/MacOS/tavex")
        .file("./._Tavex.app", "meta");
    const auto bundle = unpack_archive(write_archive(whole_folder.finish()), staging());
    ASSERT_TRUE(bundle) << root << ": " << bundle.error().display();
    EXPECT_EQ(*bundle, staging() / "Tavex.app");
    EXPECT_EQ(file_bytes(*bundle / "Contents/MacOS/again"), "program");
  }

  struct Case {
    std::string name;
    std::string archive;
  };
  // Each case puts a '.' or empty component somewhere other than the one leading "./", and the
  // error quotes the name exactly as the archive wrote it.
  auto file = [](const std::string& name) {
    TarBuilder tar;
    tar.directory("Tavex.app").file(name, "x");
    return Case{name, tar.finish()};
  };
  TarBuilder link_as_folder;
  // A link whose own name ends in "/" is refused too, since only a folder may carry a trailing
  // slash.
  link_as_folder.directory("Tavex.app").symlink("Tavex.app/current/", "Contents");
  const Case cases[] = {file("Tavex.app/./x"), file("Tavex.app//x"), file("././Tavex.app/x"), file(".//Tavex.app/x"),
                        {"Tavex.app/current/", link_as_folder.finish()}};
  for (const Case& c : cases) {
    const auto refused = unpack_archive(write_archive(c.archive), staging());
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().display(), "Path contains an empty or '.' component: " + c.name);
  }
}

// The staging folder is new, so a name that an earlier member made is never made again: a folder
// stays a folder when a later member would put a link out of the bundle in its place.
TEST_F(UnpackTest, ANameAlreadyMadeKeepsWhatTheFirstMemberMadeOfIt) {
  // The folder d comes first, so the later link at the same name is not made; the second file at
  // the program path is not written either, leaving "program".
  TarBuilder tar;
  tar.directory("Tavex.app/Contents/d")
      .symlink("Tavex.app/Contents/d", dir_.path().string())
      .file("Tavex.app/Contents/MacOS/tavex", "program")
      .file("Tavex.app/Contents/MacOS/tavex", "another program");
  const auto bundle = unpack_archive(write_archive(tar.finish()), staging());
  ASSERT_TRUE(bundle) << bundle.error().display();
  // symlink_status does not follow links, so this confirms d is still a real folder and not a link
  // to the test directory.
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(*bundle / "Contents/d")));
  EXPECT_EQ(file_bytes(*bundle / "Contents/MacOS/tavex"), "program");
}

// Links inside the bundle are recreated as links, and a staging folder reached through a link
// of the user's own unpacks all the same.
TEST_F(UnpackTest, LinksInsideTheBundleAndALinkedCacheFolder) {
  // cache is a link to real-cache, so the staging path runs through a link above the staging
  // folder, and unpacking must still succeed.
  std::filesystem::create_directories(dir_.path() / "real-cache");
  std::filesystem::create_directory_symlink(dir_.path() / "real-cache", dir_.path() / "cache");
  TarBuilder tar;
  tar.file("Tavex.app/Contents/MacOS/tavex", "program", 0755)
      .symlink("Tavex.app/Contents/MacOS/current", "tavex")
      .hardlink("Tavex.app/Contents/MacOS/again", "Tavex.app/Contents/MacOS/tavex");
  const std::filesystem::path linked_staging = dir_.path() / "cache/updates/staging-1.4.0";
  const auto bundle = unpack_archive(write_archive(tar.finish()), linked_staging);
  ASSERT_TRUE(bundle) << bundle.error().display();
  // The relative link keeps its target text "tavex", and the hard link reaches the program's
  // bytes.
  EXPECT_EQ(std::filesystem::read_symlink(*bundle / "Contents/MacOS/current"), "tavex");
  EXPECT_EQ(file_bytes(*bundle / "Contents/MacOS/again"), "program");
}

}  // namespace
}  // namespace tavex::apply
