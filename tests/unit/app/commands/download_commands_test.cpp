/*
 * Tests the download commands against a CommandDriver whose saved servers hold kServer, with
 * canned HTTP answers. It covers the order of start's checks, how the job list is saved in
 * downloads.json, a restarted key moving to the end, pause and cancel flags, a failed save and the
 * worker thread's name. CoreProbe reaches into the engine to fake running jobs, swap the resolver
 * or client, and duplicate saved jobs. workers_ended waits for real workers before a test looks at
 * files.
 */
#include "app/commands/download_commands.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <fmt/format.h>

#include <thread>

#include "core/download/download_worker.hpp"
#include "tests/support/command_driver.hpp"
#include "tests/support/core_probe.hpp"
#include "tests/support/file_bytes.hpp"

namespace tavex {
namespace {

using namespace std::chrono_literals;
using test_support::CannedResponse;

constexpr const char* kServer = "https://media.example";

std::string job_text(std::string_view key, std::string_view url = "https://media.example/f", std::string_view location = "internal",
                     std::string_view name = "f.tavex") {
  return fmt::format(R"({{"job":{{"key":"{}","location":"{}","name":"{}","url":"{}","offset":0}}}})", key, location, name, url);
}

class DownloadCommandsTest : public ::testing::Test {
 protected:
  // Saving kServer among the origins lets URLs under it pass the saved-servers check.
  DownloadCommandsTest() { driver_.origins->write()->push_back(kServer); }

  CallAnswer call(std::string name, std::string args = "{}") { return *driver_.call(std::move(name), std::move(args)); }
  DownloadManager& engine() { return *driver_.shared->core->downloads; }
  std::string saved_file() const { return file_bytes(driver_.dir.path() / "downloads.json"); }
  // Waits (bounded) until every worker has sent its last event and let go of the engine.
  bool workers_ended() { return engine().wait_for_workers(std::chrono::seconds(10)); }
  // Registers flags under the key in the engine's running map with no worker behind them. Commands
  // then treat the key as running, and the test can read the flags they set.
  std::shared_ptr<RunningJob> pretend_running(const std::string& key) {
    auto flags = std::make_shared<RunningJob>();
    CoreProbe::running(engine()).with([&](auto& running) { running.emplace(key, flags); });
    return flags;
  }

  CommandDriver driver_;
};

TEST_F(DownloadCommandsTest, StartChecksInOrderAndSavesNothingWhenRefused) {
  // The cases show the order of checks: URL form, then https scheme, saved server, file name and
  // location. A missing field or key fails earlier, during argument parsing.
  const struct {
    std::string args;
    std::string rejection;
  } cases[] = {
      {job_text("k", "media.example/f", "nowhere"), "refused: refused: not a URL: media.example/f"},
      {job_text("k", "http://media.example/f", "nowhere"), "refused: refused: only https URLs are fetched: http://media.example/f"},
      {job_text("k", "https://other.example/f", "nowhere"), "refused: refused: URL outside the saved servers: https://other.example/f"},
      {job_text("k", "https://media.example/f", "nowhere", ".."), R"(refused: refused: not a file name: "..")"},
      {job_text("k", "https://media.example/f", "nowhere"), "refused: refused: unknown location nowhere"},
      {R"({"job":{"key":"k","location":"internal","name":"f","url":"https://media.example/f"}})",
       "invalid args `job` for command `download_start`: missing field `offset`"},
      {"{}", "command download_start missing required key job"},
      {job_text(R"(a\u0000b)"), R"(refused: refused: a download key cannot name a thread: "a\0b")"},
  };
  for (const auto& c : cases) {
    const CallAnswer answer = call("download_start", c.args);
    EXPECT_EQ(answer.kind, CallAnswer::Kind::Rejected) << c.args;
    EXPECT_EQ(answer.text, c.rejection) << c.args;
  }
  // Clearing the resolver leaves no locations, which start refuses once its other checks pass.
  CoreProbe::locator(engine()).with([](LocationResolver& resolver) { resolver = nullptr; });
  EXPECT_EQ(call("download_start", job_text("k")).text, "refused: refused: no locations yet");
  // No refused start wrote the job list, sent a request or left a saved job.
  EXPECT_FALSE(std::filesystem::exists(driver_.dir.path() / "downloads.json"));
  EXPECT_TRUE(driver_.http->requests().empty());
  EXPECT_EQ(call("download_resume_all").text, "[]");
}

TEST_F(DownloadCommandsTest, StartSavesTheJobAndItsWorkerRemovesItWhenDone) {
  driver_.http->answer("https://media.example/f", {CannedResponse{200, {}, "abc"}});
  const CallAnswer answer = call("download_start", job_text("k"));
  EXPECT_EQ(answer.text, "null");
  ASSERT_TRUE(workers_ended());
  EXPECT_EQ(file_bytes(driver_.dir.path() / "downloads" / "f.tavex"), "abc");
  EXPECT_EQ(saved_file(), R"({"jobs":[]})");
  const auto events = driver_.host.events();
  ASSERT_FALSE(events.empty());
  // The last event reports the three stored bytes.
  EXPECT_EQ(events.back(), (std::pair<std::string, std::string>{"download://event", R"({"kind":"done","key":"k","stored":3,"size":0})"}));
}

TEST_F(DownloadCommandsTest, AStartForASavedKeyMovesItToTheEndAndForARunningKeyOnlySavesIt) {
  // Both URLs answer with server errors, so each job stays saved after its worker ends.
  driver_.http->answer("https://media.example/f", {CannedResponse{500, {}, ""}});
  driver_.http->answer("https://media.example/g", {CannedResponse{500, {}, ""}});
  ASSERT_EQ(call("download_start", job_text("a")).text, "null");
  ASSERT_TRUE(workers_ended());
  ASSERT_EQ(call("download_start", job_text("b", "https://media.example/g", "internal", "g.tavex")).text, "null");
  ASSERT_TRUE(workers_ended());
  ASSERT_EQ(call("download_start", job_text("a")).text, "null");
  ASSERT_TRUE(workers_ended());
  EXPECT_EQ(driver_.http->requests().size(), 3u);
  const std::string listed = call("download_resume_all").text;
  // The second start of "a" moved it after "b", and the saved file holds the same list.
  EXPECT_LT(listed.find(R"("key":"b")"), listed.find(R"("key":"a")"));
  EXPECT_EQ(saved_file(), R"({"jobs":)" + listed + "}");

  // While a worker runs for the key, a start replaces the saved job and starts nothing; that
  // worker's completion then removes the replacement too.
  auto flags = pretend_running("a");
  // Because "a" counts as running, the new URL is only saved, and the request count stays at 3.
  ASSERT_EQ(call("download_start", job_text("a", "https://media.example/f?v=2")).text, "null");
  EXPECT_EQ(driver_.http->requests().size(), 3u);
  EXPECT_NE(saved_file().find("f?v=2"), std::string::npos);
  driver_.http->answer("https://media.example/f", {CannedResponse{200, {}, "abc"}});
  // Running the worker by hand for "a" with the pretended flags plays that worker's completion. It
  // removes the saved replacement and leaves "b".
  download::run_worker(driver_.shared->core->downloads, *download::parse_job(*json::parse(R"({"key":"a","location":"internal","name":"f.tavex","url":"https://media.example/f","offset":0})")),
                       driver_.dir.path() / "downloads", flags);
  EXPECT_EQ(saved_file().find(R"("key":"a")"), std::string::npos);
  EXPECT_NE(saved_file().find(R"("key":"b")"), std::string::npos);
}

TEST_F(DownloadCommandsTest, PauseAndCancelSetTheFlagsOfARunningKeyOnly) {
  // Unknown keys are answered with null, not rejected.
  EXPECT_EQ(call("download_pause", R"({"key":"none"})").text, "null");
  EXPECT_EQ(call("download_cancel", R"({"key":"none"})").text, "null");
  // Cancel writes the list even when it removed nothing.
  EXPECT_EQ(saved_file(), R"({"jobs":[]})");

  auto paused = pretend_running("p");
  auto cancelled = pretend_running("c");
  EXPECT_EQ(call("download_pause", R"({"key":"p"})").text, "null");
  EXPECT_EQ(call("download_cancel", R"({"key":"c"})").text, "null");
  EXPECT_TRUE(paused->pause);
  EXPECT_FALSE(paused->cancel);
  EXPECT_TRUE(cancelled->cancel);
  EXPECT_FALSE(cancelled->pause);
  // Empties the running map so that no pretended entry outlives the test.
  CoreProbe::running(engine()).with([](auto& running) { running.clear(); });
}

TEST_F(DownloadCommandsTest, CancelRemovesEverySavedJobWithTheKey) {
  driver_.http->answer("https://media.example/f", {CannedResponse{503, {}, ""}});
  ASSERT_EQ(call("download_start", job_text("a")).text, "null");
  ASSERT_TRUE(workers_ended());
  // Copies the saved job so the list holds "a" twice; a single cancel removes both.
  CoreProbe::jobs(engine()).with([](auto& jobs) { jobs.push_back(jobs.front()); });
  EXPECT_EQ(call("download_cancel", R"({"key":"a"})").text, "null");
  EXPECT_EQ(call("download_resume_all").text, "[]");
  EXPECT_EQ(saved_file(), R"({"jobs":[]})");
}

TEST_F(DownloadCommandsTest, AFailedSaveKeepsTheJobInMemoryAndStartsNoWorker) {
  // A directory where downloads.json goes makes the save fail.
  std::filesystem::create_directory(driver_.dir.path() / "downloads.json");
  const CallAnswer answer = call("download_start", job_text("k"));
  EXPECT_EQ(answer.kind, CallAnswer::Kind::Rejected);
  EXPECT_TRUE(answer.text.starts_with("io: ")) << answer.text;
  // The job stays listed in memory, yet no worker started and no request was sent.
  EXPECT_NE(call("download_resume_all").text.find(R"("key":"k")"), std::string::npos);
  EXPECT_EQ(engine().running_count(), 0u);
  EXPECT_TRUE(driver_.http->requests().empty());
}

// Records the name of the thread that sends the request.
class ThreadNameClient final : public platform::HttpClient {
 public:
  // Records the name of the thread that sends the request, then fails the request.
  Result<platform::HttpResponse> get(const platform::HttpRequest&) override {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
    return fail(Error::http("offline"));
  }
  std::string seen;
};

TEST_F(DownloadCommandsTest, TheWorkerThreadIsNamedAfterTheKey) {
  auto client = std::make_shared<ThreadNameClient>();
  CoreProbe::client(engine()) = client;
  // The worker's name is "download " followed by the key, here "download movie-1", of which
  // "download movie-" remains.
  ASSERT_EQ(call("download_start", job_text("movie-1")).text, "null");
  ASSERT_TRUE(workers_ended());
  // Linux keeps the first 15 bytes of a thread's name.
  EXPECT_EQ(client->seen, "download movie-");
}

}  // namespace
}  // namespace tavex
