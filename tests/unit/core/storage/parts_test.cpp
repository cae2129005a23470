/*
 * Drives the part_* and file_* commands through a CommandDriver the way a caller would, then
 * checks both the answer text and the bytes left in the "downloads" folder under the driver's
 * temporary directory. The fixture wraps three call shapes: part_write sends raw bytes with
 * location, name and offset as headers, part_read sends a JSON body, and the other commands send
 * only a location and a name. Several tests change where a location resolves by editing the core's
 * LocationStore through CoreProbe. That sends reads and writes into /dev, a kernel attribute
 * folder, a full volume or a media folder.
 */
#include "core/storage/parts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/files/sha256.hpp"
#include "core/web/asset_url.hpp"
#include "core/core.hpp"
#include "tests/support/command_driver.hpp"
#include "tests/support/core_probe.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/full_volume.hpp"
#include "tests/support/named_pipe.hpp"

namespace tavex {
namespace {

namespace fs = std::filesystem;

class PartsTest : public testing::Test {
 protected:
  // The folder where the internal location keeps its files; tests inspect the disk here to confirm
  // what a command did.
  fs::path folder() const { return driver.dir.path() / "downloads"; }

  // The offset is a string because it travels as a header, which lets tests send forms such as
  // "+0" or "00014" that the command still parses as numbers.
  CallAnswer write(std::string bytes, std::string name, std::string offset, std::string location = "internal") {
    return *driver.call_raw("part_write", std::move(bytes), {{"location", location}, {"name", name}, {"offset", offset}});
  }
  // The name is inserted into the JSON unescaped, so a test that wants a backslash in the name
  // must pass it already JSON-escaped, as the a\\b case does.
  CallAnswer read(std::string name, uint64_t offset, uint64_t length) {
    return *driver.call("part_read", fmt::format(R"({{"location":"internal","name":"{}","offset":{},"length":{}}})", name,
                                                 offset, length));
  }
  // One helper for the commands that take only a location and a name: file_len, file_hash,
  // file_url and part_remove.
  CallAnswer named(std::string command, std::string name, std::string location = "internal") {
    return *driver.call(command, fmt::format(R"({{"location":"{}","name":"{}"}})", location, name));
  }

  CommandDriver driver;
};

// Writes place bytes at the offset and never truncate: a short write keeps the tail, an empty
// write changes nothing in an existing file but still creates a missing one, and a write past the
// end leaves a zero-filled gap.
TEST_F(PartsTest, WritesAtOffsetsWithoutTruncating) {
  EXPECT_EQ(write("", "empty.tavex", "0").text, "null");  // an empty body creates the file
  EXPECT_TRUE(fs::exists(folder() / "empty.tavex"));
  EXPECT_EQ(fs::file_size(folder() / "empty.tavex"), 0u);

  EXPECT_EQ(write("0123456789", "a.tavex", "0").text, "null");
  // "+0" parses as 0, so "ab" replaces the first two of the ten bytes and the file stays 10 bytes
  // long.
  EXPECT_EQ(write("ab", "a.tavex", "+0").text, "null");  // fewer bytes over a longer file
  EXPECT_EQ(file_bytes(folder() / "a.tavex"), "ab23456789");
  EXPECT_EQ(write("", "a.tavex", "5").text, "null");  // and an empty body changes nothing
  EXPECT_EQ(file_bytes(folder() / "a.tavex"), "ab23456789");
  // "00014" is 14, four bytes past the 10-byte end, so bytes 10 to 13 read as zero and XY lands at
  // 14 and 15, giving 16 bytes in all.
  EXPECT_EQ(write("XY", "a.tavex", "00014").text, "null");  // past the end: a gap of zero bytes
  EXPECT_EQ(file_bytes(folder() / "a.tavex"), std::string("ab23456789\0\0\0\0XY", 16));

  // The umask can only be read by setting it, so it is set to 0 and restored at once; the new file
  // must carry 0666 less that mask, for example 0644 under a 022 mask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(folder() / "a.tavex").permissions(), static_cast<fs::perms>(0666 & ~mask));
}

// Each case adds one more correct header, so the answer shows which check fails first: location,
// then name, then offset, then body kind, and only after those the form of the name. Header keys
// match regardless of case, as the Location/NAME row shows.
TEST_F(PartsTest, WriteReadsHeadersInOrderAndChecksTheNameFirst) {
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    app::CommandCall::BodyKind body;
    std::string answer;
  } cases[] = {
      {{}, app::CommandCall::BodyKind::Json, "refused: missing header location"},
      {{{"location", "disk:9"}}, app::CommandCall::BodyKind::Raw, "refused: refused: unknown location disk:9"},
      {{{"location", "internal"}}, app::CommandCall::BodyKind::Raw, "refused: missing header name"},
      {{{"Location", "internal"}, {"NAME", "a/b"}}, app::CommandCall::BodyKind::Raw, "refused: missing header offset"},
      {{{"location", "internal"}, {"name", "a/b"}, {"offset", "-1"}}, app::CommandCall::BodyKind::Raw,
       "refused: header offset is not a number"},
      {{{"location", "internal"}, {"name", "x"}, {"offset", "1"}}, app::CommandCall::BodyKind::Json,
       "refused: the body must be raw bytes"},
      {{{"location", "internal"}, {"name", "a/b"}, {"offset", "1"}}, app::CommandCall::BodyKind::Raw,
       R"(refused: refused: not a file name: "a/b")"},
      {{{"location", "internal"}, {"name", ".."}, {"offset", "1"}}, app::CommandCall::BodyKind::Raw,
       R"(refused: refused: not a file name: "..")"},
      {{{"location", "internal"}, {"name", "x"}, {"offset", "18446744073709551615"}}, app::CommandCall::BodyKind::Raw,
       "io: Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    // The call is built by hand rather than through write() so headers can be left out, given in
    // another case, or paired with a JSON body.
    app::CommandCall call;
    call.name = "part_write";
    call.body_kind = c.body;
    call.body = "zz";
    call.headers = c.headers;
    EXPECT_EQ(driver.send(std::move(call))->text, c.answer);
  }
  // Only the last case passes every check, so its open creates "x" before the write at offset
  // 2^64-1 fails with EINVAL; every earlier refusal came before any file was touched.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);  // only "x" was opened
}

// Reads are clamped to the file: a range past the end gives fewer bytes or none, and a missing
// file reads as empty bytes. Offsets and lengths up to UINT64_MAX do not wrap; offset 9 with
// length UINT64_MAX still yields "9".
TEST_F(PartsTest, ReadsRanges) {
  ASSERT_EQ(write("0123456789", "f", "0").text, "null");
  // Longer than a string's built-in room, and not a size its growth lands on.
  const std::string longer = "abcdefghijklmnopqrstuvwxyz012";
  ASSERT_EQ(write(longer, "long", "0").text, "null");
  const struct {
    std::string name;
    uint64_t offset;
    uint64_t length;
    std::string bytes;
  } cases[] = {
      {"f", 0, 10, "0123456789"},   {"f", 2, 3, "234"},         {"f", 8, 100, "89"},
      {"f", 0, 0, ""},              {"f", 10, 1, ""},           {"f", 11, 1, ""},
      {"missing", 0, 8, ""},        {"f", UINT64_MAX, UINT64_MAX, ""}, {"f", 9, UINT64_MAX, "9"},
      {"long", 0, 1 << 20, longer}, {"long", 1, 28, longer.substr(1)},
  };
  for (const auto& c : cases) {
    const CallAnswer answer = read(c.name, c.offset, c.length);
    // Every case must answer as Bytes, the empty ones included, so "nothing there" is never
    // reported as a rejection.
    EXPECT_EQ(answer.kind, CallAnswer::Kind::Bytes) << answer.text;
    EXPECT_EQ(answer.text, c.bytes) << c.name << " " << c.offset << " " << c.length;
  }
  fs::create_directory(folder() / "dir");
  // A directory can be opened but not read, and the OS error 21 text passes through unchanged.
  EXPECT_EQ(read("dir", 0, 1).text, "io: Is a directory (os error 21)");
  EXPECT_EQ(read(R"(a\\b)", 0, 1).text, R"(refused: refused: not a file name: "a\\b")");  // JSON a\\b is a\b
  // A string offset fails the JSON type check before the command runs.
  EXPECT_EQ(driver.call("part_read", R"({"location":"internal","name":"f","offset":"0","length":1})")->text,
            "invalid args `offset` for command `part_read`: invalid type: string \"0\", expected u64");
  // A missing length key is reported before the unknown location "nope" is ever looked up.
  EXPECT_EQ(driver.call("part_read", R"({"location":"nope","name":"f","offset":0})")->text,
            "command part_read missing required key length");
}

// A read returns at most 64 MiB: asking for one byte more, or for UINT64_MAX, returns exactly 64
// MiB, and a read starting at the cap returns the remaining 4096 bytes.
TEST_F(PartsTest, AReadAnswersAtMost64MiB) {
  // Sparse, so the file costs no disk; a read of all of it would allocate all of it.
  const uint64_t span = 64ull << 20;
  // The file is created empty, then resize_file extends it to 64 MiB plus one page without writing
  // any data.
  put_file_bytes(folder() / "huge", "");
  fs::resize_file(folder() / "huge", span + 4096);
  for (const uint64_t length : {span + 1, uint64_t{UINT64_MAX}}) {
    const CallAnswer answer = read("huge", 0, length);
    // Only the first 100 characters are printed on failure, because the text may be 64 MiB long.
    EXPECT_EQ(answer.kind, CallAnswer::Kind::Bytes) << answer.text.substr(0, 100);
    EXPECT_EQ(answer.text.size(), span) << length;
  }
  EXPECT_EQ(read("huge", span, UINT64_MAX).text.size(), 4096u);
}

TEST_F(PartsTest, PipesAndDevicesAreRefusedWithoutWaiting) {
  // Opening a FIFO waits for a peer, so the file type must be refused before any open; each call
  // therefore runs through the pipe's call_within_bound.
  const NamedPipe pipe(folder() / "pipe");
  EXPECT_EQ(pipe.call_within_bound([&] { return read("pipe", 0, 10); })->text, "io: not a regular file");
  // 256 KiB is more than a pipe usually buffers, so even an opened write end would block.
  EXPECT_EQ(pipe.call_within_bound([&] { return write(std::string(256 * 1024, 'p'), "pipe", "0"); })->text,
            "io: not a regular file");
  // Pointing the internal location at /dev makes "null" name the null device, a character device
  // that must be refused in the same way.
  CoreProbe::store(*driver.shared->core->locations).with([](LocationStore& store) { store.internal_folder = "/dev"; });
  EXPECT_EQ(write("bytes", "null", "0").text, "io: not a regular file");
  EXPECT_EQ(read("null", 0, 10).text, "io: not a regular file");
}

// A link at a stored name, wherever it points, is a file that is not regular for every command:
// nothing is read or written through it, nothing is created where it points, an import replaces
// the link itself and part_remove removes it.
TEST_F(PartsTest, ALinkAtAStoredNameIsNeverFollowed) {
  const fs::path outside = driver.dir.path() / "outside";
  fs::create_directories(outside / "Export");
  put_file_bytes(outside / "secret", "outside bytes");
  put_file_bytes(outside / "Export" / "ep.mkv", "imported");
  ASSERT_EQ(write("stored bytes", "other.tavex", "0").text, "null");
  // The picker answers the Export folder, so pick_folder returns a token that adopt later presents
  // to read ep.mkv from there.
  driver.host.picker_answer = std::optional<fs::path>(outside / "Export");
  const std::string token = nlohmann::json::parse(driver.call("pick_folder", R"({"purpose":"read"})")->text).at("token");
  // file_hash answers a JSON string, so the expected hex digest is wrapped in quotes.
  const std::string imported_digest = "\"" + hex_digest(sha256("imported")) + "\"";
  const fs::path link = folder() / "link.tavex";

  // The three targets cover reading something outside, aliasing another stored file, and creating
  // a file through a dangling link; each round makes the link and then removes it.
  const std::pair<const char*, fs::path> targets[] = {
      {"a link to outside", outside / "secret"},
      {"a link to another stored file", folder() / "other.tavex"},
      {"a dangling link", outside / "created"},
  };
  for (const auto& [what, target] : targets) {
    fs::create_symlink(target, link);
    // All four calls run before any check, and all go to the same link, so a write that followed
    // the link would show in the later reads and in the final content checks.
    const std::pair<const char*, CallAnswer> refused[] = {
        {"part_read", read("link.tavex", 0, 100)},
        {"part_write", write("overwritten", "link.tavex", "0")},
        {"file_len", named("file_len", "link.tavex")},
        {"file_hash", named("file_hash", "link.tavex")},
    };
    for (const auto& [command, answer] : refused) {
      EXPECT_EQ(answer.kind, CallAnswer::Kind::Rejected) << what << ", " << command;
      EXPECT_EQ(answer.text, "io: not a regular file") << what << ", " << command;
    }
    // file_url answers not_found instead of the not-regular io error that the other commands give.
    EXPECT_EQ(named("file_url", "link.tavex").text, "not_found: no such file") << what;
    // symlink_status is used next because exists() on a plain path would follow the link; removal
    // must delete the link itself.
    EXPECT_EQ(named("part_remove", "link.tavex").text, "null") << what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << what;

    // The link is recreated so that adopt meets a link at its destination name.
    fs::create_symlink(target, link);
    EXPECT_EQ(driver.call("adopt", nlohmann::json{{"token", token}, {"path", "ep.mkv"}, {"location", "internal"},
                                                  {"name", "link.tavex"}, {"sha256", hex_digest(sha256("imported"))}}
                                       .dump())
                  ->text,
              "null")
        << what;
    // adopt must leave a regular file where the link was, holding the imported bytes, as the hash
    // confirms.
    EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::regular) << what;
    EXPECT_EQ(named("file_hash", "link.tavex").text, imported_digest) << what;
    fs::remove(link);

    // After each round, neither target has changed and the dangling target was never created.
    EXPECT_EQ(file_bytes(outside / "secret"), "outside bytes") << what;
    EXPECT_EQ(file_bytes(folder() / "other.tavex"), "stored bytes") << what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "created"))) << what;
  }
}

TEST_F(PartsTest, ReadOfAFileShorterThanItsLengthFails) {
  // A kernel attribute file reports a whole page as its length but holds a few bytes, as a file
  // that shrank between the length and the read would.
  fs::path attribute;
  // Keeps the last candidate whose reported size exceeds 64 while its actual content is under 64
  // bytes; if neither qualifies, the test is skipped.
  for (const char* candidate : {"/sys/kernel/uevent_seqnum", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    std::error_code ignored;
    if (fs::file_size(candidate, ignored) > 64 && file_bytes(candidate).size() < 64) attribute = candidate;
  }
  if (attribute.empty()) GTEST_SKIP() << "no kernel attribute file with a page-sized length here";
  // Moves the internal location into the attribute's folder so that the bare file name reaches it.
  CoreProbe::store(*driver.shared->core->locations).with([&](LocationStore& store) { store.internal_folder = attribute.parent_path(); });
  // The 4096-byte read comes up short against the reported length, and that must fail rather than
  // answer a shortened buffer.
  EXPECT_EQ(read(attribute.filename(), 0, 4096).text, "io: failed to fill whole buffer");
}

// file_len answers the byte count, null for a missing file, and for a directory whatever stat
// reports. part_remove succeeds twice in a row, so removing an absent file is not an error.
TEST_F(PartsTest, RemoveAndLength) {
  ASSERT_EQ(write("abc", "f", "0").text, "null");
  EXPECT_EQ(named("file_len", "f").text, "3");
  EXPECT_EQ(named("file_len", "missing").text, "null");
  fs::create_directory(folder() / "dir");
  struct stat dir {};
  ASSERT_EQ(::stat((folder() / "dir").c_str(), &dir), 0);
  EXPECT_EQ(named("file_len", "dir").text, std::to_string(dir.st_size));  // what the system reports
  EXPECT_EQ(named("part_remove", "f").text, "null");
  EXPECT_FALSE(fs::exists(folder() / "f"));
  EXPECT_EQ(named("part_remove", "f").text, "null");
  // Removing a directory is refused with the OS error text, and an empty name fails the check on
  // the form of the name.
  EXPECT_EQ(named("part_remove", "dir").text, "io: Is a directory (os error 21)");
  EXPECT_EQ(named("part_remove", "").text, R"(refused: refused: not a file name: "")");
}

// With a volume whose folder is absent, every command answers the not-mounted error even for
// "a/b", which would otherwise be refused as a name, so the location is checked before the name.
TEST_F(PartsTest, UnmountedLocationIsRejectedBeforeTheName) {
  CoreProbe::store(*driver.shared->core->locations).with([](LocationStore& store) { store.volumes = {{"disk:5", "U", "/unplugged/Tavex"}}; });
  const std::string unmounted = "not_found: not found: location disk:5 is not mounted";
  for (const char* command : {"file_len", "file_url", "part_remove"}) EXPECT_EQ(named(command, "a/b", "disk:5").text, unmounted);
  EXPECT_EQ(driver.call("part_read", R"({"location":"disk:5","name":"a/b","offset":0,"length":1})")->text, unmounted);
  EXPECT_EQ(write("x", "a/b", "0", "disk:5").text, unmounted);
}

// file_url answers the asset_url of the file's full path, percent-encoded so that slashes and
// spaces become %2F and %20. It treats a missing name and a directory alike as not_found.
TEST_F(PartsTest, FileUrlOfRegularFilesOnly) {
  const fs::path media = driver.dir.path() / "My Media" / "Tavex";
  fs::create_directories(media);
  CoreProbe::store(*driver.shared->core->locations).with([&](LocationStore& store) { store.volumes = {{"disk:5", "My Media", media.string()}}; });
  ASSERT_EQ(write("v", "x.mkv", "0", "disk:5").text, "null");
  // The answer is a JSON string, hence the surrounding quotes.
  EXPECT_EQ(named("file_url", "x.mkv", "disk:5").text, "\"" + core::asset_url(media / "x.mkv") + "\"");
  EXPECT_NE(named("file_url", "x.mkv", "disk:5").text.find("%2FMy%20Media%2FTavex%2Fx.mkv\""), std::string::npos);
  fs::create_directory(media / "dir");
  for (const char* name : {"missing.mkv", "dir"}) {
    const CallAnswer answer = named("file_url", name, "disk:5");
    EXPECT_EQ(answer.kind, CallAnswer::Kind::Rejected);
    EXPECT_EQ(answer.text, "not_found: no such file");
  }
}

TEST_F(PartsTest, WriteOnAFullVolumeIsNoSpace) {
  FullVolume volume;
  // When FullVolume cannot set up such a volume here, why_not gives the reason and the test is
  // skipped instead of failing.
  if (!volume.why_not().empty()) GTEST_SKIP() << volume.why_not();
  CoreProbe::store(*driver.shared->core->locations).with([&](LocationStore& store) { store.internal_folder = volume.path(); });
  // The file is written before the volume fills, so the failing 256 KiB write meets an existing
  // file whose first five bytes must survive.
  ASSERT_EQ(write("start", "media.tavex", "0").text, "null");
  ASSERT_TRUE(volume.fill());
  const CallAnswer answer = write(std::string(256 * 1024, 'x'), "media.tavex", "5");
  EXPECT_EQ(answer.text, "no_space: no space left on the volume");
  EXPECT_EQ(read("media.tavex", 0, 5).text, "start");
}

}  // namespace
}  // namespace tavex
