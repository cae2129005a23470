/*
 * Tests the update_download and update_apply commands against a canned HTTP client and the shared
 * pending-update slot. update_check runs first and records a candidate there. A download fetches
 * the candidate's archive into the cache, checks its size and SHA-256, and records the file beside
 * the candidate. An apply takes the pending update out of the slot, or puts it back when it
 * refuses. The apply job runs after the answer and reports only through host events, so those
 * tests poll for an event.
 */
#include "app/commands/update_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/files/sha256.hpp"
#include "tests/support/command_driver.hpp"
#include "tests/support/core_probe.hpp"
#include "tests/support/file_bytes.hpp"

namespace tavex {
namespace {

using test_support::CannedResponse;

// The update archive URL; downloads are answered only when a canned response is registered for it.
constexpr std::string_view kUrl = "https://dl.example/u.tar.gz";
const std::string kArchive = "the update archive";

// The update entry's size and default digest match kArchive, so a download of kArchive passes the
// checks unless another digest is passed in. The install entry holds placeholder values that these
// tests never fetch.
update::Candidate offered(std::string sha256 = hex_digest(sha256(kArchive))) {
  update::Candidate candidate;
  candidate.version = "1.4.0";
  candidate.channel = "stable";
  candidate.published = "r";
  candidate.install = {"u.dmg", "https://dl.example/u.dmg", 1, std::string(64, 'a')};
  candidate.update = {"u.tar.gz", std::string(kUrl), kArchive.size(), std::move(sha256)};
  candidate.manifest_published = "2024-05-01T08:00:00Z";
  return candidate;
}

class UpdateCommandsTest : public ::testing::Test {
 protected:
  // Dereferences the answer, which assumes every command used here is handled.
  CallAnswer call(std::string name) { return *driver_.call(std::move(name)); }
  // Copies the slot under its lock so a test can inspect it without holding the lock.
  std::optional<update::PendingUpdate> pending() { return *driver_.shared->pending.lock(); }
  void set_pending(update::Candidate candidate, std::optional<std::filesystem::path> file = std::nullopt) {
    *driver_.shared->pending.lock() = update::PendingUpdate{std::move(candidate), std::move(file)};
  }

  CommandDriver driver_;
};

TEST_F(UpdateCommandsTest, ADownloadNeedsACheckedCandidate) {
  const CallAnswer answer = call("update_download");
  EXPECT_EQ(answer.kind, CallAnswer::Kind::Rejected);
  EXPECT_EQ(answer.text, "refused: no update was checked");
  // The refusal comes before any network use: no request was sent.
  EXPECT_TRUE(driver_.http->requests().empty());
}

TEST_F(UpdateCommandsTest, TheDownloadedFileIsRecordedBesideItsCandidate) {
  driver_.http->answer(std::string(kUrl), {CannedResponse{200, {}, kArchive}});
  set_pending(offered());
  const CallAnswer answer = call("update_download");
  ASSERT_EQ(answer.kind, CallAnswer::Kind::Json) << answer.text;
  EXPECT_EQ(answer.text, "null");
  const auto after = pending();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->candidate.version, "1.4.0");
  // The file is named after the update entry and placed under cache/updates in the driver's
  // folder.
  const std::filesystem::path file = driver_.dir.path() / "cache" / "updates" / "u.tar.gz";
  EXPECT_EQ(after->file, file);
  EXPECT_EQ(file_bytes(file), kArchive);
  // The final progress event reports bytes equal to size, so a finished download ends with a full
  // count.
  EXPECT_EQ(driver_.host.events().back(),
            (std::pair<std::string, std::string>("update://progress", fmt::format(R"({{"version":"1.4.0","bytes":{0},"size":{0}}})", kArchive.size()))));

  // A check forgets the download; one without a candidate leaves nothing pending.
  const CallAnswer checked = call("update_check");
  ASSERT_EQ(checked.kind, CallAnswer::Kind::Json) << checked.text;
  // The driver has no usable feed, so the check returns no candidate with reason feed_unavailable.
  EXPECT_EQ(checked.text, R"({"candidate":null,"in_place":false,"reason":"feed_unavailable"})");
  EXPECT_FALSE(pending().has_value());
}

TEST_F(UpdateCommandsTest, AFailedDownloadLeavesPendingAsItWas) {
  driver_.http->answer(std::string(kUrl), {CannedResponse{404, {}, "gone"}});
  // Starts with a file already recorded, to show that a failed download does not clear it.
  set_pending(offered(), "/earlier/u.tar.gz");
  const CallAnswer answer = call("update_download");
  EXPECT_EQ(answer.kind, CallAnswer::Kind::Rejected);
  // The doubled prefix is the error code followed by a message that starts with the same word,
  // then the entry name and the HTTP status.
  EXPECT_EQ(answer.text, "http: http: u.tar.gz: HTTP 404");
  EXPECT_EQ(pending()->file, "/earlier/u.tar.gz");

  // An all-'c' digest cannot match the archive, so the download fails the integrity check after
  // the bytes arrive.
  set_pending(offered(std::string(64, 'c')));
  driver_.http->answer(std::string(kUrl), {CannedResponse{200, {}, kArchive}});
  EXPECT_EQ(call("update_download").text,
            fmt::format("integrity: integrity: u.tar.gz: sha256 {}, expected {}", hex_digest(sha256(kArchive)), std::string(64, 'c')));
  // The slot was set with no file, and the failure left it that way.
  EXPECT_EQ(pending()->file, std::nullopt);
}

}  // namespace
}  // namespace tavex

namespace tavex {
namespace {

TEST(UpdateApplyCommandTest, RefusalsLeavePendingAsTheRulesSay) {
  CommandDriver driver;
  const auto refused = *driver.call("update_apply");
  EXPECT_EQ(refused.kind, CallAnswer::Kind::Rejected);
  // With nothing pending at all, the refusal is the same as for a candidate with no file.
  EXPECT_EQ(refused.text, "refused: the update is not downloaded");

  // A candidate without a file is dropped: the page must check again.
  *driver.shared->pending.lock() = update::PendingUpdate{offered(), std::nullopt};
  const auto undownloaded = *driver.call("update_apply");
  EXPECT_EQ(undownloaded.text, "refused: the update is not downloaded");
  // Unlike other refusals, this one empties the slot.
  EXPECT_FALSE(driver.shared->pending.lock()->has_value());
  // Shows that the emptied slot is real: download now refuses as if no check had run.
  EXPECT_EQ(driver.call("update_download")->text, "refused: no update was checked");
}

// A running download refuses the apply and keeps the downloaded update for a later call, which
// goes ahead once the download is over.
TEST(UpdateApplyCommandTest, RunningDownloadsPutThePendingUpdateBack) {
  CommandDriver driver;
  const std::filesystem::path file = driver.dir.path() / "u.tar.gz";
  put_file_bytes(file, kArchive);
  *driver.shared->pending.lock() = update::PendingUpdate{offered(), file};
  // Adding an entry to the download engine's running-job table is enough for apply to treat
  // downloads as running.
  auto& running = CoreProbe::running(*driver.shared->core->downloads);
  running.with([](auto& table) { table.emplace("k", std::make_shared<RunningJob>()); });

  const auto refused = *driver.call("update_apply");
  EXPECT_EQ(refused.kind, CallAnswer::Kind::Rejected);
  EXPECT_EQ(refused.text, "refused: downloads are running");
  // The refused apply returned the pending update to the slot unchanged, with candidate and file
  // intact.
  const auto kept = *driver.shared->pending.lock();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->candidate.version, "1.4.0");
  EXPECT_EQ(kept->file, std::optional(file));
  // The refusal sent no event, so no job was started.
  EXPECT_TRUE(driver.host.events().empty());

  running.with([](auto& table) { table.clear(); });
  // With the table empty, the same pending update is accepted and taken from the slot.
  EXPECT_EQ(driver.call("update_apply")->text, "null");
  EXPECT_FALSE(driver.shared->pending.lock()->has_value());
  // Polls for up to about five seconds (500 × 10 ms), because the job reports from another thread
  // after the answer.
  for (int i = 0; i < 500 && driver.host.events().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(driver.host.events().empty());
}

// Without a bundle the job ends at once in its error outcome, after the answer.
TEST(UpdateApplyCommandTest, AnswersNullAndTheJobReportsThroughTheEvent) {
  CommandDriver driver;
  const std::filesystem::path file = driver.dir.path() / "u.tar.gz";
  put_file_bytes(file, kArchive);
  *driver.shared->pending.lock() = update::PendingUpdate{offered(), file};
  const auto answer = *driver.call("update_apply");
  ASSERT_EQ(answer.kind, CallAnswer::Kind::Json) << answer.text;
  EXPECT_EQ(answer.text, "null");
  EXPECT_FALSE(driver.shared->pending.lock()->has_value());
  for (int i = 0; i < 500 && driver.host.events().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(driver.host.events().empty());
  EXPECT_EQ(driver.host.events().back(),
            (std::pair<std::string, std::string>(
                "update://undone", R"({"version":"1.4.0","reason":"refused: not running from a bundle"})")));
  // The failed job leaves the downloaded file in place.
  EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace tavex
