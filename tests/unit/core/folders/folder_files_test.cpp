/*
 * Drives the files_* commands through CommandDriver against a folder granted by pick_folder, and
 * compares the text of each answer. The fixture makes a folder named "granted", grants it for
 * readwrite and keeps the token. Each helper wraps one command; all of them send token and path as
 * JSON except files_write, which sends the bytes as a raw body with token, path and an optional
 * offset as headers. The tests cover stat, list, ranged reads, whole writes through a ".part"
 * file, appends, rename and remove, refusals of paths leaving the root and of read-only grants,
 * special files and a full volume.
 */
#include "core/folders/folder_files.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/command_driver.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/full_volume.hpp"
#include "tests/support/named_pipe.hpp"

namespace tavex {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

class FolderFilesTest : public testing::Test {
 protected:
  // The folder must exist before the grant, since pick_folder refuses a path that is not a
  // directory.
  FolderFilesTest() : root(driver.dir.path() / "granted") {
    fs::create_directory(root);
    token = grant(root, "readwrite");
  }

  std::string grant(const fs::path& folder, std::string_view purpose) {
    // The test host's picker answers with this folder, and the token in the reply is what every
    // other command takes.
    driver.host.picker_answer = std::optional<fs::path>(folder);
    const CallAnswer answer = *driver.call("pick_folder", fmt::format(R"({{"purpose":"{}"}})", purpose));
    return nlohmann::json::parse(answer.text).at("token");
  }
  CallAnswer on_path(std::string command, std::string path) {
    return *driver.call(command, nlohmann::json{{"token", token}, {"path", path}}.dump());
  }
  CallAnswer read(std::string path, uint64_t offset, uint64_t length) {
    return *driver.call("files_read", nlohmann::json{{"token", token}, {"path", path}, {"offset", offset}, {"length", length}}.dump());
  }
  // The offset travels as header text, so it stays a string. Leaving it out asks for a whole write
  // that replaces the file.
  CallAnswer write(std::string path, std::string bytes, std::optional<std::string> offset = std::nullopt) {
    Headers headers = {{"token", token}, {"path", path}};
    if (offset) headers.emplace_back("offset", *offset);
    return *driver.call_raw("files_write", std::move(bytes), headers);
  }
  CallAnswer rename(std::string from, std::string to) {
    return *driver.call("files_rename", nlohmann::json{{"token", token}, {"from", from}, {"to", to}}.dump());
  }

  CommandDriver driver;
  fs::path root;
  std::string token;
};

TEST_F(FolderFilesTest, StatAnswersTheLengthOfRegularFilesOnly) {
  put_file_bytes(root / "clip.mkv", "12345");
  put_file_bytes(root / "empty", "");
  fs::create_directory(root / "sub");
  fs::create_symlink("clip.mkv", root / "link");
  // Only regular files give a length. Missing paths, a folder, a link even to a regular file, the
  // root and a path below a missing folder all answer null rather than an error.
  const struct {
    std::string path, answer;
  } cases[] = {{"clip.mkv", "5"}, {"empty", "0"}, {"missing", "null"}, {"sub", "null"},
               {"link", "null"},  {".", "null"},  {"sub/deeper/missing", "null"}};
  for (const auto& c : cases) EXPECT_EQ(on_path("files_stat", c.path).text, c.answer) << c.path;
  // A path leaving the root is a refusal, not null.
  EXPECT_EQ(on_path("files_stat", "../x").text, "refused: refused: path outside the root: ../x");
}

TEST_F(FolderFilesTest, ListSortsByNameBytesAndLeavesOutLinksAndSpecialFiles) {
  for (const char* name : {"b", "a", "B"}) put_file_bytes(root / name, "x");
  fs::create_directory(root / "c");
  put_file_bytes(root / "c" / "inner", "not listed");
  fs::create_symlink("a", root / "link-to-a");
  fs::create_directory_symlink("c", root / "link-to-c");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  // Names are sorted by bytes, so "B" (0x42) comes before "a" and "b". Both links and the pipe are
  // left out, and nothing inside c is listed at the top.
  EXPECT_EQ(on_path("files_list", ".").text,
            R"([{"name":"B","kind":"file"},{"name":"a","kind":"file"},{"name":"b","kind":"file"},)"
            R"({"name":"c","kind":"directory"}])");
  EXPECT_EQ(on_path("files_list", "c").text, R"([{"name":"inner","kind":"file"}])");
  // A missing folder lists as empty, while a regular file given as a folder fails with ENOTDIR
  // (20).
  EXPECT_EQ(on_path("files_list", "missing").text, "[]");
  EXPECT_EQ(on_path("files_list", "a").text, "io: Not a directory (os error 20)");
}

TEST_F(FolderFilesTest, ReadAnswersTheSpanThatExists) {
  put_file_bytes(root / "f", "0123456789");
  const struct {
    uint64_t offset, length;
    std::string bytes;
  } cases[] = {{0, 4, "0123"}, {6, 100, "6789"}, {10, 5, ""}, {11, 5, ""}, {3, 0, ""}};
  for (const auto& c : cases) {
    const CallAnswer answer = read("f", c.offset, c.length);
    EXPECT_EQ(answer.kind, CallAnswer::Kind::Bytes);
    EXPECT_EQ(answer.text, c.bytes) << c.offset << "+" << c.length;
  }
  std::string big(100000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  put_file_bytes(root / "big", big);
  EXPECT_EQ(read("big", 17, 54321).text, big.substr(17, 54321));  // a span that is no string growth size
  EXPECT_EQ(read("missing", 0, 1).text, "not_found: no such file");
  // The largest possible length still answers only the 10 bytes the file holds.
  EXPECT_EQ(read("f", 0, UINT64_MAX).text, "0123456789");
  EXPECT_EQ(read(".", 0, 1).text, "io: Is a directory (os error 21)");
}

TEST_F(FolderFilesTest, WholeWriteMakesFoldersAndReplacesThroughAPartFile) {
  // A whole write makes the missing folders a and b on the way.
  EXPECT_EQ(write("a/b/clip.mkv", "first").text, "null");
  EXPECT_EQ(file_bytes(root / "a/b/clip.mkv"), "first");
  EXPECT_EQ(write("a/b/clip.mkv", "second, longer").text, "null");
  EXPECT_EQ(file_bytes(root / "a/b/clip.mkv"), "second, longer");
  // An empty whole write leaves a file of length zero rather than removing it.
  EXPECT_EQ(write("a/b/clip.mkv", "").text, "null");
  EXPECT_EQ(fs::file_size(root / "a/b/clip.mkv"), 0u);
  EXPECT_FALSE(fs::exists(root / "a/b/clip.mkv.part"));

  // As with state files, the written file must have mode 0666 and each made folder 0777, each with
  // the umask's bits cleared.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(root / "a/b/clip.mkv").permissions(), static_cast<fs::perms>(0666 & ~mask));
  EXPECT_EQ(fs::status(root / "a/b").permissions(), static_cast<fs::perms>(0777 & ~mask));
}

TEST_F(FolderFilesTest, PiecesMustStartWhereTheFileEnds) {
  EXPECT_EQ(write("out/clip.mkv", "one-", "0").text, "null");  // a missing file holds 0 bytes
  EXPECT_EQ(write("out/clip.mkv", "two-", "4").text, "null");
  // "+8" is taken as 8. A leading plus is accepted here, while "-5" is refused below.
  EXPECT_EQ(write("out/clip.mkv", "three", "+8").text, "null");
  EXPECT_EQ(file_bytes(root / "out/clip.mkv"), "one-two-three");
  // An offset must equal the current length, here 13. Both 5 (before the end) and 14 (past it) are
  // refused, and the file stays as it was.
  EXPECT_EQ(write("out/clip.mkv", "x", "5").text, "refused: refused: out/clip.mkv: write at 5, but the file holds 13 bytes");
  EXPECT_EQ(write("out/clip.mkv", "x", "14").text, "refused: refused: out/clip.mkv: write at 14, but the file holds 13 bytes");
  EXPECT_EQ(file_bytes(root / "out/clip.mkv"), "one-two-three");

  // The page's own pattern: a whole write of the first piece, then appends.
  EXPECT_EQ(write("pieces.bin", "AAA").text, "null");
  EXPECT_EQ(write("pieces.bin", "BB", "3").text, "null");
  EXPECT_EQ(write("pieces.bin", "C", "5").text, "null");
  EXPECT_EQ(file_bytes(root / "pieces.bin"), "AAABBC");
}

TEST_F(FolderFilesTest, WriteReadsHeadersAndBodyInOrder) {
  const struct {
    Headers headers;
    app::CommandCall::BodyKind body;
    std::string answer;
  } cases[] = {
      {{}, app::CommandCall::BodyKind::Raw, "refused: missing header token"},
      {{{"token", "folder-0-0"}}, app::CommandCall::BodyKind::Raw, "refused: refused: unknown folder folder-0-0"},
      {{{"token", "TOKEN"}}, app::CommandCall::BodyKind::Raw, "refused: missing header path"},
      {{{"token", "TOKEN"}, {"path", "x"}}, app::CommandCall::BodyKind::Json, "refused: the body must be raw bytes"},
      {{{"token", "TOKEN"}, {"path", "x"}, {"offset", "-5"}}, app::CommandCall::BodyKind::Raw,
       "refused: header offset is not a number"},
      {{{"token", "TOKEN"}, {"path", "x"}, {"offset", "5x"}}, app::CommandCall::BodyKind::Raw,
       "refused: header offset is not a number"},
      {{{"token", "TOKEN"}, {"path", "x"}, {"offset", ""}}, app::CommandCall::BodyKind::Raw,
       "refused: header offset is not a number"},
      {{{"token", "TOKEN"}, {"path", "x"}, {"offset", "+5"}}, app::CommandCall::BodyKind::Raw,
       "refused: refused: x: write at 5, but the file holds 0 bytes"},
      {{{"token", "TOKEN"}, {"path", "x//y"}}, app::CommandCall::BodyKind::Raw,
       "refused: refused: path outside the root: x//y"},
  };
  for (const auto& c : cases) {
    app::CommandCall call;
    call.name = "files_write";
    call.body_kind = c.body;
    call.body = "zz";
    call.headers = c.headers;
    // The token is known only at run time, so the placeholder is swapped in here.
    for (auto& [name, value] : call.headers) {
      if (value == "TOKEN") value = token;
    }
    EXPECT_EQ(driver.send(std::move(call))->text, c.answer);
  }
  // No case got as far as writing, so the granted folder is still empty.
  EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(FolderFilesTest, WritingTheGrantedFolderItselfFailsAndLeavesNothing) {
  // "granted.part" sits beside the granted folder, outside it. A write to "." must neither use it
  // nor change it.
  put_file_bytes(driver.dir.path() / "granted.part", "a neighbour's file");
  put_file_bytes(root / "keep", "k");
  fs::create_directory(root / "dir");
  // Writing the root or a subfolder fails with EISDIR (21). No part file is made and no folder is
  // removed.
  EXPECT_EQ(write(".", "bytes").text, "io: Is a directory (os error 21)");
  EXPECT_EQ(write("dir", "bytes").text, "io: Is a directory (os error 21)");
  EXPECT_EQ(file_bytes(driver.dir.path() / "granted.part"), "a neighbour's file");
  EXPECT_FALSE(fs::exists(root / "dir.part"));
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(file_bytes(root / "keep"), "k");
}

TEST_F(FolderFilesTest, APartFileNameIsNeverWrittenThrough) {
  // A relative link that stays inside, renamed to the top level, points out of the grant.
  const fs::path outside = driver.dir.path() / "art";
  fs::create_directories(outside);
  put_file_bytes(outside / "poster.jpg", "outside");
  fs::create_directories(root / "art");
  fs::create_directories(root / "Show");
  put_file_bytes(root / "art" / "poster.jpg", "inside");
  fs::create_symlink("../art/poster.jpg", root / "Show" / "poster.jpg");
  ASSERT_EQ(rename("Show/poster.jpg", "q.part").text, "null");
  // An absolute link to a place outside that does not exist yet.
  fs::create_symlink(driver.dir.path() / "created-outside", root / "n.part");

  // Both writes must replace the links at "q.part" and "n.part" with regular files. Neither the
  // outside poster nor "created-outside" may be touched.
  EXPECT_EQ(write("q", "written").text, "null");
  EXPECT_EQ(write("n", "written").text, "null");
  EXPECT_EQ(file_bytes(outside / "poster.jpg"), "outside");
  EXPECT_FALSE(fs::exists(fs::symlink_status(driver.dir.path() / "created-outside")));
  for (const char* name : {"q", "n"}) {
    EXPECT_EQ(fs::symlink_status(root / name).type(), fs::file_type::regular) << name;
    EXPECT_EQ(file_bytes(root / name), "written") << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / (std::string(name) + ".part")))) << name;
  }
  // The file the link named while it sat in Show stays unchanged too.
  EXPECT_EQ(file_bytes(root / "art" / "poster.jpg"), "inside");
}

// Once the granted folder and its parents are removed, no write or rename may create them again.
TEST_F(FolderFilesTest, NothingIsMadeAtOrAboveAGrantWhoseFolderWent) {
  const fs::path above = driver.dir.path() / "above";
  fs::create_directories(above / "deep" / "granted");
  token = grant(above / "deep" / "granted", "readwrite");
  EXPECT_EQ(write(".", "bytes", "0").text, "io: Is a directory (os error 21)");  // while it is there
  EXPECT_TRUE(fs::is_directory(above / "deep" / "granted"));

  fs::remove_all(above);
  EXPECT_EQ(write(".", "bytes", "0").text, "io: Is a directory (os error 21)");
  EXPECT_EQ(write(".", "bytes").text, "io: Is a directory (os error 21)");
  // Rename of "." to "." is rejected before anything is made.
  EXPECT_EQ(rename(".", ".").kind, CallAnswer::Kind::Rejected);
  // Writing "x/y" would have to make folders under the gone root, and it is rejected instead.
  EXPECT_EQ(write("x/y", "bytes").kind, CallAnswer::Kind::Rejected);
  EXPECT_FALSE(fs::exists(fs::symlink_status(above)));
}

TEST_F(FolderFilesTest, PipesAndOtherSpecialFilesAreRefusedWithoutWaiting) {
  const NamedPipe pipe(root / "pipe");
  // call_within_bound makes a blocking open fail the test. A read of the pipe is refused as not a
  // regular file.
  EXPECT_EQ(pipe.call_within_bound([&] { return read("pipe", 0, 10); })->text, "io: not a regular file");
  // With nobody reading, the pipe cannot even be opened for writing.
  EXPECT_EQ(pipe.call_within_bound([&] { return write("pipe", "bytes", "0"); })->text,
            "io: No such device or address (os error 6)");
  // The pipe has no regular-file length, so stat answers null.
  EXPECT_EQ(on_path("files_stat", "pipe").text, "null");
}

TEST_F(FolderFilesTest, FullVolumeIsNoSpaceAndAFailedWholeWriteChangesNothing) {
  FullVolume volume;
  // The test is skipped where no small full volume can be made, and why_not says why.
  if (!volume.why_not().empty()) GTEST_SKIP() << volume.why_not();
  put_file_bytes(volume.path() / "clip.mkv", "old content");
  token = grant(volume.path(), "readwrite");
  ASSERT_TRUE(volume.fill());
  const std::string big(512 * 1024, 'n');
  // The whole write fails as no_space, keeps the old content and leaves no ".part".
  EXPECT_EQ(write("clip.mkv", big).text, "no_space: no space left on the volume");
  EXPECT_EQ(file_bytes(volume.path() / "clip.mkv"), "old content");
  EXPECT_FALSE(fs::exists(volume.path() / "clip.mkv.part"));
  // An append at 11, the length of "old content", also fails as no_space.
  EXPECT_EQ(write("clip.mkv", big, "11").text, "no_space: no space left on the volume");
}

TEST_F(FolderFilesTest, RenameReplacesAndMakesFolders) {
  put_file_bytes(root / "a", "A");
  put_file_bytes(root / "b", "B");
  // Renaming onto an existing file replaces it.
  EXPECT_EQ(rename("a", "b").text, "null");
  EXPECT_EQ(file_bytes(root / "b"), "A");
  EXPECT_FALSE(fs::exists(root / "a"));
  // Renaming to "x/y/z" makes the missing folders x and y on the way.
  EXPECT_EQ(rename("b", "x/y/z").text, "null");
  EXPECT_EQ(file_bytes(root / "x/y/z"), "A");
  // The source is missing, so the rename fails with ENOENT (2), yet the folder "new" it made for
  // the target stays.
  EXPECT_EQ(rename("missing", "new/place").text, "io: No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_directory(root / "new"));  // the folders it made stay
  EXPECT_EQ(rename("x/y/z", "../out").text, "refused: refused: path outside the root: ../out");
  // An empty source path is refused as outside the root.
  EXPECT_EQ(rename("", "z").text, "refused: refused: path outside the root: ");
}

TEST_F(FolderFilesTest, RemoveNeverFollowsLinks) {
  const fs::path outside = driver.dir.path() / "outside";
  fs::create_directory(outside);
  put_file_bytes(outside / "precious", "p");
  put_file_bytes(root / "target", "t");
  fs::create_symlink("target", root / "link");
  fs::create_directories(root / "tree/deep");
  put_file_bytes(root / "tree/deep/f", "f");
  // A link inside a removed folder is removed itself; what it points to stays.
  fs::create_directory_symlink(outside, root / "tree/to-outside");

  // Removing a missing path succeeds with null.
  EXPECT_EQ(on_path("files_remove", "missing").text, "null");
  // Only the link goes; the file it names keeps its content.
  EXPECT_EQ(on_path("files_remove", "link").text, "null");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link")));
  EXPECT_EQ(file_bytes(root / "target"), "t");
  // The tree goes with the link inside it, and the outside folder that link named keeps its file.
  EXPECT_EQ(on_path("files_remove", "tree").text, "null");
  EXPECT_FALSE(fs::exists(root / "tree"));
  EXPECT_EQ(file_bytes(outside / "precious"), "p");
  EXPECT_EQ(on_path("files_remove", "target").text, "null");
  EXPECT_TRUE(fs::is_empty(root));
  // Removing "." removes the granted folder itself, while the folder outside still stands.
  EXPECT_EQ(on_path("files_remove", ".").text, "null");
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(fs::exists(outside / "precious"));
}

// A read-only grant refuses writes, rename and remove with one text. Even "" and "/abs", which
// would be refused as paths, get that text, so access is checked first. Reads, stat and list still
// work.
TEST_F(FolderFilesTest, AReadGrantRefusesChangesBeforeLookingAtPaths) {
  put_file_bytes(root / "f", "content");
  token = grant(root, "read");
  const std::string refusal = fmt::format("refused: refused: folder {} was granted for reading only", token);
  EXPECT_EQ(write("", "x").text, refusal);
  EXPECT_EQ(write("f", "x", "7").text, refusal);
  EXPECT_EQ(rename("", "/abs").text, refusal);
  EXPECT_EQ(on_path("files_remove", "").text, refusal);
  EXPECT_EQ(on_path("files_remove", "f").text, refusal);
  EXPECT_EQ(file_bytes(root / "f"), "content");
  EXPECT_EQ(read("f", 0, 3).text, "con");
  EXPECT_EQ(on_path("files_stat", "f").text, "7");
  EXPECT_EQ(on_path("files_list", ".").text, R"([{"name":"f","kind":"file"}])");
}

TEST_F(FolderFilesTest, AMissingArgumentIsTheLayerText) {
  // A negative offset is rejected by the argument layer before the files code runs.
  EXPECT_EQ(driver.call("files_read", nlohmann::json{{"token", token}, {"path", "f"}, {"offset", -1}, {"length", 1}}.dump())->kind,
            CallAnswer::Kind::Rejected);
  // A missing required key is answered with the command layer's own text, not a refused error.
  EXPECT_EQ(driver.call("files_rename", nlohmann::json{{"token", token}, {"from", "a"}}.dump())->text,
            "command files_rename missing required key to");
}

}  // namespace
}  // namespace tavex
