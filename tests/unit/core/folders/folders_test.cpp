/*
 * Tests folder grants made by pick_folder through CommandDriver. It checks that the purpose is
 * tested before the picker shows, and that a grant answers token, name and free space. It also
 * checks what cancel and picker errors answer, that repeated grants stay distinct, and what
 * folder_forget and Folders::lookup do. The fixture points the test host's picker at a new
 * "Exports" folder. table() reads a copy of the grant table through CoreProbe, so the tests can
 * see the stored path, purpose and counter. Tokens read folder-<counter>-<hex>, and the counter
 * counts successful grants from 1.
 */
#include "core/folders/folders.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "core/core.hpp"
#include "core/base/json_record.hpp"
#include "tests/support/command_driver.hpp"
#include "tests/support/core_probe.hpp"

namespace tavex {
namespace {

namespace fs = std::filesystem;

class FoldersTest : public testing::Test {
 protected:
  FoldersTest() {
    picked = driver.dir.path() / "Exports";
    fs::create_directory(picked);
    driver.host.picker_answer = std::optional<fs::path>(picked);
  }

  CallAnswer pick(std::string_view purpose) {
    return *driver.call("pick_folder", fmt::format(R"({{"purpose":"{}"}})", purpose));
  }
  std::string token_of(const CallAnswer& answer) { return nlohmann::json::parse(answer.text).at("token"); }
  FolderTable table() {
    return CoreProbe::table(driver.shared->core->folders).with([](const FolderTable& t) { return t; });
  }

  CommandDriver driver;
  fs::path picked;
};

TEST_F(FoldersTest, PurposeOtherThanReadOrReadwriteIsRefusedBeforeThePicker) {
  // Only the exact lowercase words are accepted. Changed case, "write", empty, a trailing space
  // and an escaped NUL are all refused, and the picker is never shown.
  for (const std::string_view purpose : {"Read", "READ", "write", "", "read ", "readwrite\\u0000"}) {
    const CallAnswer answer = pick(purpose);
    EXPECT_EQ(answer.kind, CallAnswer::Kind::Rejected) << purpose;
    EXPECT_EQ(answer.text, "refused: purpose is read or readwrite") << purpose;
  }
  EXPECT_EQ(driver.host.pickers_shown, 0);
  EXPECT_EQ(driver.call("pick_folder", "{}")->text, "command pick_folder missing required key purpose");
}

TEST_F(FoldersTest, GrantAnswersTokenNameAndFreeSpace) {
  const CallAnswer answer = pick("readwrite");
  ASSERT_EQ(answer.kind, CallAnswer::Kind::Json) << answer.text;
  const nlohmann::ordered_json grant = nlohmann::ordered_json::parse(answer.text);
  EXPECT_EQ(grant.size(), 3u);
  EXPECT_EQ(grant.begin().key(), "token");
  // The counter is 1, and the hex part has up to 16 digits with no leading zero, or is "0" alone.
  EXPECT_TRUE(std::regex_match(grant.at("token").get<std::string>(), std::regex("folder-1-[1-9a-f][0-9a-f]{0,15}|folder-1-0")))
      << grant.at("token");
  EXPECT_EQ(grant.at("name"), "Exports");
  EXPECT_TRUE(grant.at("free").is_number_unsigned());
  const FolderTable now = table();
  ASSERT_EQ(now.grants.size(), 1u);
  EXPECT_EQ(now.grants.begin()->second.path, picked);
  EXPECT_EQ(now.grants.begin()->second.purpose, FolderPurpose::ReadWrite);
}

TEST_F(FoldersTest, CancelRefusalAndPickerErrorsUseNoCounterValue) {
  driver.host.picker_answer = std::optional<fs::path>();
  // A cancelled picker answers null, and a picker error passes its own text through.
  EXPECT_EQ(pick("read").text, "null");
  driver.host.picker_answer = fail(Error::io_message("the picker could not open"));
  EXPECT_EQ(pick("read").text, "the picker could not open");
  driver.host.picker_answer = std::optional<fs::path>(driver.dir.path() / "missing");
  // A missing path or a plain file is refused as no directory.
  EXPECT_EQ(pick("read").text, "refused: refused: not a directory: " + (driver.dir.path() / "missing").native());
  std::ofstream(driver.dir.path() / "plain") << "x";
  driver.host.picker_answer = std::optional<fs::path>(driver.dir.path() / "plain");
  EXPECT_EQ(pick("read").kind, CallAnswer::Kind::Rejected);
  // None of these outcomes took a counter value, so the next grant is still numbered 1.
  EXPECT_EQ(table().counter, 0u);

  driver.host.picker_answer = std::optional<fs::path>(picked);
  EXPECT_TRUE(token_of(pick("read")).starts_with("folder-1-"));
}

TEST_F(FoldersTest, TheSameFolderTwiceGivesTwoDistinctValidGrants) {
  std::set<std::string> tokens;
  for (int i = 1; i <= 3; ++i) {
    const std::string token = token_of(pick("read"));
    // Three grants of the same folder are numbered 1, 2 and 3 in order.
    EXPECT_TRUE(token.starts_with(fmt::format("folder-{}-", i))) << token;
    tokens.insert(token);
  }
  EXPECT_EQ(tokens.size(), 3u);
  // The random halves differ too: a token cannot be guessed from its counter.
  std::set<std::string> randoms;
  // The substring from the last '-' keeps only the random part.
  for (const std::string& token : tokens) randoms.insert(token.substr(token.rfind('-')));
  EXPECT_EQ(randoms.size(), 3u);
  for (const std::string& token : tokens) {
    // Each of the three tokens works on its own.
    EXPECT_EQ(driver.call("files_stat", fmt::format(R"({{"token":"{}","path":"."}})", token))->text, "null");
  }
}

TEST_F(FoldersTest, VolumeRootHasAnEmptyNameAndLinksAreFollowed) {
  driver.host.picker_answer = std::optional<fs::path>("/");
  // The volume root "/" has an empty name.
  EXPECT_EQ(nlohmann::json::parse(pick("read").text).at("name"), "");
  fs::create_directory_symlink(picked, driver.dir.path() / "link");
  driver.host.picker_answer = std::optional<fs::path>(driver.dir.path() / "link");
  // A link is followed, yet the name is the link's own name and not its target's.
  EXPECT_EQ(nlohmann::json::parse(pick("read").text).at("name"), "link");
}

TEST_F(FoldersTest, ForgetDropsTheGrantAndUnknownTokensAreNoError) {
  const std::string token = token_of(pick("readwrite"));
  // Forgetting an unknown token answers null, not an error.
  EXPECT_EQ(driver.call("folder_forget", R"({"token":"folder-9-abc"})")->text, "null");
  EXPECT_EQ(driver.call("folder_forget", fmt::format(R"({{"token":"{}"}})", token))->text, "null");
  EXPECT_EQ(driver.call("files_list", fmt::format(R"({{"token":"{}","path":"."}})", token))->text,
            "refused: refused: unknown folder " + token);
  // Forgetting drops only the grant; the folder itself stays.
  EXPECT_TRUE(fs::is_directory(picked));
}

TEST_F(FoldersTest, LookupChecksTheAccessThePurposeAllows) {
  Core& core = *driver.shared->core;
  const std::string read = token_of(pick("read"));
  const std::string write = token_of(pick("readwrite"));
  EXPECT_EQ(*core.folders.lookup(read, folders::Access::Read), picked);
  EXPECT_EQ(*core.folders.lookup(write, folders::Access::Write), picked);
  // A readwrite grant allows reads too, while a read grant refuses Write with the reading-only
  // text.
  EXPECT_EQ(*core.folders.lookup(write, folders::Access::Read), picked);
  EXPECT_EQ(core.folders.lookup(read, folders::Access::Write).error(),
            Error::refused(fmt::format("folder {} was granted for reading only", read)));
  EXPECT_EQ(core.folders.lookup("nope", folders::Access::Read).error(), Error::refused("unknown folder nope"));
}

}  // namespace
}  // namespace tavex
