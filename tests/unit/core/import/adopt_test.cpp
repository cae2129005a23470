/*
 * Tests the adopt command. It copies a file from a folder the user picked into a storage location
 * under a new name, and does so only when the file's SHA-256 matches the digest it is given. Each
 * test's fixture builds an Export folder holding Show/ep1.mkv and answers the host's folder picker
 * with that folder. It then keeps the token that pick_folder returns, so each adopt call can name
 * its source by that token plus a path inside the folder. The tests check the stored result, the
 * untouched source, any leftover file ending in tavex.adopting, the host's progress events and the
 * exact text of each refusal.
 */
#include "core/import/adopt.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/core.hpp"
#include "core/files/sha256.hpp"
#include "tests/support/command_driver.hpp"
#include "tests/support/core_probe.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/full_volume.hpp"
#include "tests/support/named_pipe.hpp"
#include "tests/support/upper_case.hpp"

namespace tavex {
namespace {

namespace fs = std::filesystem;

class AdoptTest : public testing::Test {
 protected:
  // The picker answer is set before pick_folder is called, and the token parsed from that call's
  // answer is what every later adopt call sends.
  AdoptTest() : source_folder(driver.dir.path() / "Export") {
    fs::create_directories(source_folder / "Show");
    put_file_bytes(source_folder / "Show" / "ep1.mkv", content);
    driver.host.picker_answer = std::optional<fs::path>(source_folder);
    token = nlohmann::json::parse(driver.call("pick_folder", R"({"purpose":"read"})")->text).at("token");
  }
  // The internal location's folder under the driver's temporary directory; adopt calls that keep
  // the default location land here.
  fs::path stored() const { return driver.dir.path() / "downloads"; }
  // Sends one adopt call with the fixture's token and returns its answer; location defaults to
  // internal, so a success is found under stored().
  CallAnswer adopt(std::string path, std::string name, std::string sha256, std::string location = "internal") {
    return *driver.call("adopt", nlohmann::json{{"token", token}, {"path", path}, {"location", location}, {"name", name},
                                                {"sha256", sha256}}
                                     .dump());
  }
  // Looks one folder level deep for any name ending in tavex.adopting, the temporary name adopt
  // writes to before the file is put in place; a leftover one means a path did not clean up.
  bool any_adopting_file(const fs::path& folder) const {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().native().ends_with("tavex.adopting")) return true;
    }
    return false;
  }

  CommandDriver driver;
  fs::path source_folder;
  std::string token;
  std::string content = "episode one, the whole of it";
  // The hex SHA-256 of content, the value an adopt of ep1.mkv must be given to succeed.
  std::string digest = hex_digest(sha256(content));
};

// adopting_name drops only the last extension and appends .tavex.adopting: a.b.c keeps a.b, notes
// and .hidden keep all of it, a. drops the bare dot, and ..x drops .x, leaving one dot before
// .tavex.adopting.
TEST(AdoptingNameTest, TheLastExtensionIsReplaced) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc.tavex", "abc.tavex.adopting"}, {"movie.mkv", "movie.tavex.adopting"}, {"notes", "notes.tavex.adopting"},
      {".hidden", ".hidden.tavex.adopting"}, {"a.", "a.tavex.adopting"},       {"a.b.c", "a.b.tavex.adopting"},
      {"..x", "..tavex.adopting"}};
  for (const auto& [name, temporary] : cases) EXPECT_EQ(adopt::adopting_name(name), temporary) << name;
}

// An uppercase digest still matches, so hex case is ignored; the older stored copy is overwritten,
// the source is left as it was, and exactly one progress event is sent.
TEST_F(AdoptTest, AMatchingCopyIsPutInPlaceAndTheSourceStays) {
  put_file_bytes(stored() / "ep1.tavex", "an older copy");
  EXPECT_EQ(adopt("Show/ep1.mkv", "ep1.tavex", test_support::upper_case(digest)).text, "null");
  EXPECT_EQ(file_bytes(stored() / "ep1.tavex"), content);
  EXPECT_EQ(file_bytes(source_folder / "Show" / "ep1.mkv"), content);
  EXPECT_FALSE(any_adopting_file(stored()));
  const auto events = driver.host.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "adopt://progress");
  // content is 28 bytes, so the payload reads {"key":"ep1.tavex","bytes":28,"size":28}; fmt's
  // doubled braces produce the literal ones.
  EXPECT_EQ(events[0].second, fmt::format(R"({{"key":"ep1.tavex","bytes":{0},"size":{0}}})", content.size()));
}

// A wrong digest must leave the older copy untouched, and the stale temporary file from before
// must also be gone afterwards even though the copy failed.
TEST_F(AdoptTest, AMismatchLeavesTheDestinationAndNoTemporaryFile) {
  put_file_bytes(stored() / "ep1.tavex", "an older copy");
  put_file_bytes(stored() / "ep1.tavex.adopting", "left by a crash");  // truncated, then removed
  // A 64-character hex string (six letters, then 58 zeros) that cannot match; the error quotes the
  // computed digest first, then this expected text as given.
  const std::string expected = "ABCDEF" + std::string(58, '0');
  EXPECT_EQ(adopt("Show/ep1.mkv", "ep1.tavex", expected).text,
            fmt::format("integrity: integrity: Show/ep1.mkv: sha256 {}, expected {}", digest, expected));
  EXPECT_EQ(file_bytes(stored() / "ep1.tavex"), "an older copy");
  EXPECT_FALSE(any_adopting_file(stored()));
  // A digest of the right text but another length is no match either.
  EXPECT_EQ(adopt("Show/ep1.mkv", "ep1.tavex", digest + "0").kind, CallAnswer::Kind::Rejected);
  EXPECT_EQ(file_bytes(stored() / "ep1.tavex"), "an older copy");
}

// The first case has both an unknown token and an unknown location and reports only the token. The
// cases show the checks run in this order: token, location, path inside the root, destination
// name, the source existing, and the source being a file. An empty token in a case means the
// fixture's valid one.
TEST_F(AdoptTest, RefusalsComeInTheirOrderAndCreateNothing) {
  const struct {
    std::string token, path, location, name, answer;
  } cases[] = {
      {"folder-0-0", "Show/ep1.mkv", "disk:9", "x", "refused: refused: unknown folder folder-0-0"},
      {"", "Show/ep1.mkv", "disk:9", "x", "refused: refused: unknown location disk:9"},
      {"", "../Export/Show/ep1.mkv", "internal", "x", "refused: refused: path outside the root: ../Export/Show/ep1.mkv"},
      {"", "Show/ep1.mkv", "internal", "a/b", R"(refused: refused: not a file name: "a/b")"},
      {"", "Show/missing.mkv", "internal", "x", "not_found: not found: Show/missing.mkv"},
      {"", "Show", "internal", "x", "io: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    const std::string use_token = c.token.empty() ? token : c.token;
    EXPECT_EQ(driver.call("adopt", nlohmann::json{{"token", use_token}, {"path", c.path}, {"location", c.location},
                                                  {"name", c.name}, {"sha256", digest}}
                                       .dump())
                  ->text,
              c.answer);
  }
  // No refusal may leave anything in the destination folder or send a progress event.
  EXPECT_TRUE(fs::is_empty(stored()));
  EXPECT_TRUE(driver.host.events().empty());
}

// Symlinks sit at both temporary names, one to an existing file outside and one to a path not yet
// there. adopt must replace each link instead of writing through it: the victim keeps its text,
// nothing appears at the dangling target, and both results are regular files.
TEST_F(AdoptTest, ALinkAtTheTemporaryNameIsRemovedNotWrittenThrough) {
  const fs::path outside = driver.dir.path() / "outside";
  fs::create_directory(outside);
  put_file_bytes(outside / "victim", "untouched");
  fs::create_symlink(outside / "victim", stored() / "ep1.tavex.adopting");
  fs::create_symlink(outside / "created", stored() / "ep2.tavex.adopting");
  EXPECT_EQ(adopt("Show/ep1.mkv", "ep1.tavex", digest).text, "null");
  EXPECT_EQ(adopt("Show/ep1.mkv", "ep2.tavex", digest).text, "null");
  EXPECT_EQ(file_bytes(outside / "victim"), "untouched");
  // symlink_status does not follow links, so neither a file nor a link may have been made at the
  // dangling target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "created")));
  for (const char* name : {"ep1.tavex", "ep2.tavex"}) {
    EXPECT_EQ(fs::symlink_status(stored() / name).type(), fs::file_type::regular) << name;
    EXPECT_EQ(file_bytes(stored() / name), content) << name;
  }
  EXPECT_FALSE(any_adopting_file(stored()));
}

// Opening a FIFO for reading blocks until a writer opens it, so adopt must refuse the pipe by its
// file type; the answer is "not a regular file" and nothing is written.
TEST_F(AdoptTest, APipeAsTheSourceIsRefusedWithoutWaiting) {
  const NamedPipe pipe(source_folder / "pipe.mkv");
  EXPECT_EQ(pipe.call_within_bound([&] { return driver.call("adopt", nlohmann::json{{"token", token}, {"path", "pipe.mkv"},
                                                                                   {"location", "internal"}, {"name", "x"},
                                                                                   {"sha256", digest}}
                                                                        .dump()); })
                ->text,
            "io: not a regular file");
  EXPECT_TRUE(fs::is_empty(stored()));
}

// Adds a disk:full volume straight into the location store at a filled volume, then adopts a 600
// KiB file there. The answer must be no_space, and neither a temporary file nor big.tavex may
// remain. The test is skipped wherever the helper says it cannot make such a volume.
TEST_F(AdoptTest, AFullLocationIsNoSpaceAndLeavesNoTemporaryFile) {
  FullVolume volume;
  if (!volume.why_not().empty()) GTEST_SKIP() << volume.why_not();
  CoreProbe::store(*driver.shared->core->locations).with([&](LocationStore& store) {
    store.volumes.push_back({"disk:full", "Full", volume.path().native()});
  });
  ASSERT_TRUE(volume.fill());
  const std::string big(600 * 1024, 'b');
  put_file_bytes(source_folder / "big.mkv", big);
  EXPECT_EQ(adopt("big.mkv", "big.tavex", hex_digest(sha256(big)), "disk:full").text,
            "no_space: no space left on the volume");
  EXPECT_FALSE(any_adopting_file(volume.path()));
  EXPECT_FALSE(fs::exists(volume.path() / "big.tavex"));
}

}  // namespace
}  // namespace tavex
