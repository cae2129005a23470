/*
 * Integration tests that run the download worker against nginx and a scripted server over HTTPS,
 * then check three things: the bytes left in the folder, the events the manager's sink reported,
 * and the saved job list. The certificates, nginx and the file it serves are built once per suite.
 * Each test gets a fresh folder, an event log and a manager that reports into that log. Tests
 * either run the worker to its end on their own thread with run(), or start it on a second thread
 * with start(), flip its flags, and wait for it with finished().
 */
#include "core/download/download_worker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <thread>

#include "platform/linux/curl_http_client.hpp"
#include "tests/support/download_events.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/full_volume.hpp"
#include "tests/support/nginx_server.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/core_probe.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/scripted_server.hpp"

namespace tavex::download {
namespace {

using test_support::DownloadEventLog;
using test_support::NginxServer;
using test_support::ScopedEnv;
using test_support::ScriptedServer;
using test_support::TestCertificates;
using json = nlohmann::json;
using Kind = DownloadEvent::Kind;
using Events = std::vector<DownloadEvent>;
using namespace std::chrono_literals;

// The file name every job in these tests writes; file() and put_file() read and replace this same
// file in the folder.
constexpr const char* kName = "f.tavex";

// Workers against nginx and the scripted server over HTTPS on 127.0.0.1, writing into a fresh
// folder; each test's events are collected from the manager's sink.
class DownloadWorkerServerTest : public ::testing::Test {
 protected:
  // Runs once before the first test; the fixture's members reach these objects through the static
  // pointers. The certificates must exist before nginx, which is given them, and the served file
  // is written before nginx starts.
  static void SetUpTestSuite() {
    certificates_ = new TestCertificates();
    www_ = new TempDir();
    put_file_bytes(www_->path() / "media.bin", test_support::random_bytes(1024 * 1024 + 333, 11));
    nginx_ = new NginxServer(*certificates_, www_->path());
  }
  // Deletes in the reverse order of creation, so nginx stops before its root folder and
  // certificates go.
  static void TearDownTestSuite() {
    delete nginx_;
    delete www_;
    delete certificates_;
  }

  // An engine over the real client that reports to `sink`; it has no locations.
  std::shared_ptr<DownloadManager> engine(DownloadEventSink sink) const {
    // The saved list starts empty and is written to downloads.json in the test's own folder; tests
    // that need saved jobs seed them through CoreProbe::jobs.
    return std::make_shared<DownloadManager>(dir_.path() / "downloads.json", nullptr, false, std::move(sink),
                                             std::make_shared<platform::CurlHttpClient>(kClientSettings),
                                             std::vector<DownloadJob>(), nullptr);
  }

  static std::string media() { return file_bytes(www_->path() / "media.bin"); }
  // nginx's entity tag: the modification time and the length in hex.
  static std::string media_etag() {
    struct stat st {};
    ::stat((www_->path() / "media.bin").c_str(), &st);
    // For example, a modification time of 0x65 and the served length 1048909 give "\"65-10014d\"",
    // which is the If-Range value that matches.
    return fmt::format("\"{:x}-{:x}\"", st.st_mtime, st.st_size);
  }

  // The size defaults to 0 and If-Range to none.
  static DownloadJob job(std::string url, uint64_t offset, uint64_t size = 0, std::optional<std::string> if_range = {}) {
    return {"k", "internal", kName, std::move(url), offset, std::move(if_range), size, {}};
  }

  // Runs the worker to its end on this thread and answers its events.
  Events run(const DownloadJob& job, const std::filesystem::path& folder = {}) {
    // The RunningJob is fresh and is never listed, so nothing can pause or cancel this run. The
    // events come from log_, so they hold this run's events only while manager_ still reports to
    // log_; tests that replace manager_ read their own log instead.
    run_worker(manager_, job, folder.empty() ? dir_.path() : folder, std::make_shared<RunningJob>());
    return log_.events();
  }

  // Starts the worker on a thread of its own, listed under "running" as a start would list it.
  std::shared_ptr<RunningJob> start(const DownloadJob& job) {
    auto flags = std::make_shared<RunningJob>();
    // This entry is what finished() watches: running_count stays above zero until the worker ends.
    CoreProbe::running(*manager_).with([&](auto& running) { running.emplace(job.key, flags); });
    // The job and the flags are captured by value; the flags object is shared, so a write to pause
    // or cancel by the test reaches the running worker.
    worker_ = std::thread([this, job, flags] { run_worker(manager_, job, dir_.path(), flags); });
    return flags;
  }
  // Waits for the started worker to end; false when it is still running after 20 s.
  bool finished() {
    // Polls every 10 ms and joins only once the count is zero, so a worker that never ends makes
    // the call return false rather than hang in join.
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
      if (running_count() == 0) {
        worker_.join();
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  size_t running_count() { return manager_->running_count(); }

  // The body runs before the members are destroyed, so a worker still running is joined while
  // manager_ and the folder exist; a joinable std::thread destroyed unjoined would call
  // std::terminate.
  ~DownloadWorkerServerTest() override {
    if (worker_.joinable()) worker_.join();
  }

  std::string file() const { return file_bytes(dir_.path() / kName); }
  void put_file(std::string_view bytes) const { put_file_bytes(dir_.path() / kName, bytes); }

  static TestCertificates* certificates_;
  static TempDir* www_;
  static NginxServer* nginx_;

  // Declared before manager_, so SSL_CERT_FILE points at the test CA when engine() builds the curl
  // client and while workers run; certificates_ already exists because SetUpTestSuite runs before
  // any fixture is made.
  ScopedEnv trust_{"SSL_CERT_FILE", certificates_->ca_file().c_str()};
  TempDir dir_;
  DownloadEventLog log_;
  std::shared_ptr<DownloadManager> manager_ = engine(log_.sink());
  std::thread worker_;
};

TestCertificates* DownloadWorkerServerTest::certificates_ = nullptr;
TempDir* DownloadWorkerServerTest::www_ = nullptr;
NginxServer* DownloadWorkerServerTest::nginx_ = nullptr;

TEST_F(DownloadWorkerServerTest, DownloadsAWholeFileReportingTheFirstChunkAndTheEnd) {
  const uint64_t size = media().size();
  DownloadJob other = job("https://other/x", 0);
  other.key = "other";
  // Two saved entries share the worker's key "k" and differ only in offset; the expectation below
  // shows that finishing removes both and keeps only "other".
  CoreProbe::jobs(*manager_).with([&](auto& jobs) { jobs = {job(nginx_->url("/media.bin"), 7), other, job(nginx_->url("/media.bin"), 0)}; });
  const Events events = run(job(nginx_->url("/media.bin"), 0));
  EXPECT_TRUE(file() == media());
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, Kind::Progress);
  EXPECT_GT(events.front().bytes, 0u);
  // From offset 0, the first report holds at most one block, and the stored total equals the bytes
  // of that read.
  EXPECT_LE(events.front().bytes, platform::HttpBody::kBlockSize);
  EXPECT_EQ(events.front().stored, events.front().bytes);
  // The report just before done carries the whole length as bytes, stored and size.
  EXPECT_EQ(events.end()[-2], DownloadEvent::progress("k", size, size, size));
  EXPECT_EQ(events.back(), DownloadEvent::done("k", size, size));
  // A finished job leaves the saved list, on disk too.
  EXPECT_EQ(CoreProbe::jobs(*manager_).with([](const auto& jobs) { return jobs; }), (std::vector{other}));
  const auto saved = load_jobs(dir_.path() / "downloads.json");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, (std::vector{other}));
}

TEST_F(DownloadWorkerServerTest, ResumesFromTheOffsetWhenTheValidatorMatches) {
  const std::string whole = media();
  const uint64_t offset = 300000;
  // Resumes once with no If-Range and once with nginx's current tag; each pass first cuts the file
  // back to its first 300000 bytes.
  for (const std::optional<std::string>& if_range : {std::optional<std::string>(), std::optional(media_etag())}) {
    put_file(whole.substr(0, offset));
    const Events events = run(job(nginx_->url("/media.bin"), offset, 0, if_range));
    EXPECT_TRUE(file() == whole) << if_range.value_or("no If-Range");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, Kind::Progress);
    EXPECT_EQ(events.front().stored, offset + events.front().bytes);
    EXPECT_EQ(events.back(), DownloadEvent::done("k", whole.size(), whole.size()));
  }
}

TEST_F(DownloadWorkerServerTest, AWholeAnswerToARangedRequestStartsTheFileAgain) {
  const std::string whole = media();
  // The old file is 5000 bytes longer than the source and the tag is stale, so nginx answers 200
  // with the whole body. The file must end at exactly the source length, which shows the old tail
  // was cut off and the file did not keep its length.
  put_file(std::string(whole.size() + 5000, 'x'));
  const Events events = run(job(nginx_->url("/media.bin"), 4000, 0, "\"stale\""));
  EXPECT_TRUE(file() == whole);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), DownloadEvent::restarted("k"));
  // After the restart, counting starts at 0 again, so stored equals the bytes of the first read.
  EXPECT_EQ(events[1].stored, events[1].bytes);
  EXPECT_EQ(events.back(), DownloadEvent::done("k", whole.size(), whole.size()));
}

TEST_F(DownloadWorkerServerTest, AMissingFileIsCreatedWithAGapBeforeTheOffset) {
  const std::string whole = media();
  const uint64_t offset = 70000;
  const Events events = run(job(nginx_->url("/media.bin"), offset));
  // No file exists in the fresh folder, so the first 70000 bytes come out as zeros and only the
  // tail from the offset is real.
  EXPECT_TRUE(file() == std::string(offset, '\0') + whole.substr(offset));
  EXPECT_EQ(events.back(), DownloadEvent::done("k", whole.size(), whole.size()));
}

TEST_F(DownloadWorkerServerTest, ARangePastTheEndFailsWithItsStatus) {
  put_file("abc");
  // 1 << 30 is far past the 1048909 served bytes, so nginx answers 416; the worker writes nothing
  // and reports the status as the failure.
  CoreProbe::jobs(*manager_).with([&](auto& jobs) { jobs = {job(nginx_->url("/media.bin"), 1 << 30)}; });
  EXPECT_EQ(run(job(nginx_->url("/media.bin"), 1 << 30)), (Events{DownloadEvent::failed("k", "HTTP 416", 416)}));
  EXPECT_EQ(file(), "abc");
  // A failed job stays saved with the offset it was started with.
  EXPECT_EQ(CoreProbe::jobs(*manager_).with([](const auto& jobs) { return jobs.size(); }), 1u);
}

TEST_F(DownloadWorkerServerTest, AnswersThatEndEarlyLateOrEmpty) {
  ScriptedServer server(json::object(), certificates_);
  const std::string cut_body(600000, 'c');
  json routes = json::parse(R"({
      "/short": [{"status": 206, "headers": [["Content-Range", "bytes 3-5/10"]], "body": "def"}],
      "/unknown-total": [{"status": 206, "headers": [["Content-Range", "bytes 3-5/*"]], "body": "def"}],
      "/elsewhere": [{"status": 206, "headers": [["Content-Range", "bytes 0-5/6"]], "body": "abcdef"}],
      "/longer": [{"body": "0123456789", "no_length": true}],
      "/empty": [{"body": ""}],
      "/empty-range": [{"status": 206, "headers": [["Content-Range", "bytes 3-2/*"]], "body": ""}]})");
  // The 600000-byte body is added in code rather than inside the raw JSON literal.
  routes["/cut"] = json::array({{{"body", cut_body}, {"close_after", 300000}}});
  server.set_routes(routes);
  // Each case gives the path, offset and size, the events expected, and the file expected when the
  // folder starts with "abc". Examples: "/short" answers bytes 3 to 5 of 10, so 6 of 10 are stored
  // and the run fails. "/unknown-total" has no total, so the job's size 6 stands in. "/longer"
  // stores 10 bytes against a size of 4 and still ends done.
  const struct {
    const char* path;
    uint64_t offset;
    uint64_t size;
    Events events;
    std::string file;
  } cases[] = {
      {"/short", 3, 0, {DownloadEvent::progress("k", 3, 6, 10), DownloadEvent::failed("k", "the connection ended at 6 of 10 bytes", 0)}, "abcdef"},
      {"/unknown-total", 3, 6, {DownloadEvent::progress("k", 3, 6, 6), DownloadEvent::progress("k", 3, 6, 6), DownloadEvent::done("k", 6, 6)}, "abcdef"},
      {"/elsewhere", 3, 0, {DownloadEvent::failed("k", "range answered from 0, asked 3", 206)}, "abc"},
      {"/longer", 0, 4, {DownloadEvent::progress("k", 10, 10, 4), DownloadEvent::progress("k", 10, 10, 4), DownloadEvent::done("k", 10, 4)}, "0123456789"},
      {"/empty", 0, 0, {DownloadEvent::progress("k", 0, 0, 0), DownloadEvent::done("k", 0, 0)}, "abc"},
      {"/empty-range", 3, 0, {DownloadEvent::progress("k", 0, 3, 0), DownloadEvent::done("k", 3, 0)}, "abc"},
  };
  for (const auto& c : cases) {
    DownloadEventLog log;
    // A fresh log and engine per case keeps the events of one case from mixing with the next; the
    // events that run() returns are ignored here.
    manager_ = engine(log.sink());
    put_file("abc");
    run(job(server.url(c.path), c.offset, c.size));
    Events events = log.events();
    // Reads may arrive in more than one piece; only the first and the last reports are fixed.
    if (events.size() > c.events.size() && c.events.size() == 3) events.erase(events.begin() + 1, events.end() - 2);
    EXPECT_EQ(events, c.events) << c.path;
    EXPECT_EQ(file(), c.file) << c.path;
  }

  // A connection that drops mid-body fails with the client's text; what arrived stays written.
  DownloadEventLog log;
  manager_ = engine(log.sink());
  // Removing the file makes every byte in it come from "/cut", so the prefix check below covers
  // all of it.
  std::filesystem::remove(dir_.path() / kName);
  run(job(server.url("/cut"), 0));
  const Events events = log.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, Kind::Failed);
  EXPECT_EQ(events.back().status, 0);
  EXPECT_FALSE(events.back().reason.empty());
  EXPECT_TRUE(cut_body.starts_with(file()));
  EXPECT_GT(file().size(), 0u);
}

TEST_F(DownloadWorkerServerTest, FlagsSetDuringTheHeadWaitAreSeenBeforeTheFirstRead) {
  // The answer's head is held back a second, which leaves time to set the flags after the request
  // is seen but before any body is read.
  ScriptedServer server({{"/slow", {{{"head_delay", 1}, {"body", "whole"}}}}}, certificates_);
  const auto requested = [&] { return !server.requests().empty(); };
  const auto wait_for_request = [&] {
    for (int i = 0; i < 1000 && !requested(); ++i) std::this_thread::sleep_for(10ms);
    return requested();
  };

  // Pause after a restart reports the emptied file.
  put_file("abcdef");
  // The file holds "abcdef" and the offset is 4, but the answer is a whole body with no range, so
  // the worker restarts. Pause is then honoured before the first write, leaving the file empty and
  // the stored total at 0.
  auto flags = start(job(server.url("/slow"), 4));
  ASSERT_TRUE(wait_for_request());
  flags->pause = true;
  ASSERT_TRUE(finished());
  EXPECT_EQ(log_.events(), (Events{DownloadEvent::restarted("k"), DownloadEvent::paused("k", 0)}));
  EXPECT_EQ(file(), "");

  // With both flags set, cancel is looked at first and ends the run without a final event.
  DownloadEventLog log;
  manager_ = engine(log.sink());
  flags = start(job(server.url("/slow"), 0));
  // The count includes the first part's request, so waiting for two means waiting for this run's
  // own request.
  for (int i = 0; i < 1000 && server.requests().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  flags->pause = true;
  flags->cancel = true;
  ASSERT_TRUE(finished());
  EXPECT_EQ(log.events(), Events{});
  EXPECT_EQ(file(), "");
}

TEST_F(DownloadWorkerServerTest, CancelInFlightEndsAfterTheNextChunkWithoutAFinalEvent) {
  const std::string body(3 * 1024 * 1024, 'b');
  ScriptedServer server(json::object(), certificates_);
  // The server sends 400000 bytes and then stalls for a second, so cancel is set while the worker
  // is between reads.
  server.set_routes({{"/stall", {{{"body", body}, {"stall_after", 400000}, {"stall_seconds", 1}}}}});
  auto flags = start(job(server.url("/stall"), 0));
  ASSERT_TRUE(log_.wait_for_kind(Kind::Progress));
  flags->cancel = true;
  ASSERT_TRUE(finished());
  // Only progress events appear: cancel adds no done, failed or paused event.
  for (const DownloadEvent& event : log_.events()) EXPECT_EQ(event.kind, Kind::Progress);
  EXPECT_LT(file().size(), body.size());
}

TEST_F(DownloadWorkerServerTest, AFullVolumeFailsWithNoSpace) {
  FullVolume volume;
  // Skips when the test cannot build a full volume here; otherwise the single event carries the
  // client's text and status 0.
  if (!volume.why_not().empty()) GTEST_SKIP() << volume.why_not();
  ASSERT_TRUE(volume.fill());
  EXPECT_EQ(run(job(nginx_->url("/media.bin"), 0), volume.path()),
            (Events{DownloadEvent::failed("k", "no space left on the volume", 0)}));
}

}  // namespace
}  // namespace tavex::download
