/*
 * Runs run_worker synchronously on the test thread against a fake HTTP client with one canned
 * answer, then checks three things: the request headers, the events the manager's sink logged, and
 * the bytes left in the job's file. The cases fix how a resume is requested and how its
 * Content-Range is checked, and which header supplies the total size. They also fix when a 416
 * completes the job instead of failing it, that a symlink at the file name is refused, and that a
 * transport failure reports the client's own text.
 */
#include "core/download/download_worker.hpp"

#include <gtest/gtest.h>

#include "tests/support/download_events.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::download {
namespace {

using test_support::CannedResponse;
using test_support::FakeHttpClient;
using Headers = std::vector<platform::HttpHeader>;

constexpr const char* kUrl = "https://media.example/f";

// One worker run on the test thread against canned answers.
class WorkerRun {
 public:
  // dir_ and events_ are declared before manager_, so they exist before the manager's initialiser
  // uses their path and sink. Each WorkerRun has its own folder and log, so cases never share
  // files or events.
  WorkerRun()
      : client_(std::make_shared<FakeHttpClient>()),
        manager_(std::make_shared<DownloadManager>(dir_.path() / "downloads.json", nullptr, false, events_.sink(), client_,
                                                   std::vector<DownloadJob>(), nullptr)) {}

  // Registers the answer for the job's url, runs the worker to completion with a fresh RunningJob,
  // and returns every event logged so far.
  std::vector<DownloadEvent> run(DownloadJob job, CannedResponse answer) {
    client_->answer(job.url, {std::move(answer)});
    run_worker(manager_, std::move(job), dir_.path(), std::make_shared<RunningJob>());
    return events_.events();
  }

  FakeHttpClient& client() { return *client_; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  std::string file() const { return file_bytes(dir_.path() / "f.tavex"); }
  void put_file(std::string_view bytes) const { put_file_bytes(dir_.path() / "f.tavex", bytes); }

 private:
  TempDir dir_;
  test_support::DownloadEventLog events_;
  std::shared_ptr<FakeHttpClient> client_;
  std::shared_ptr<DownloadManager> manager_;
};

// Every job carries an If-Range validator and an Authorization header, so the tests can see which
// headers the worker adds of its own.
DownloadJob job_at(uint64_t offset, uint64_t size = 0) {
  return {"k", "internal", "f.tavex", kUrl, offset, "\"v1\"", size, {{"Authorization", "Bearer t"}}};
}

// From offset 0 only the job's own headers are sent. From offset 3, Range bytes=3- and If-Range
// with the stored validator follow them.
TEST(DownloadWorkerTest, SendsRangeHeadersOnlyFromAnOffsetAndAfterTheJobsOwn) {
  WorkerRun fresh;
  fresh.run(job_at(0), {200, {}, "abc"});
  EXPECT_EQ(fresh.client().requests().at(0).headers, (Headers{{"Authorization", "Bearer t"}}));

  WorkerRun resumed;
  resumed.run(job_at(3), {206, {{"Content-Range", "bytes 3-5/6"}}, "def"});
  EXPECT_EQ(resumed.client().requests().at(0).headers,
            (Headers{{"Authorization", "Bearer t"}, {"Range", "bytes=3-"}, {"If-Range", "\"v1\""}}));
}

TEST(DownloadWorkerTest, TakesTheTotalFromContentLengthOrContentRange) {
  const struct {
    uint64_t offset;
    uint64_t size;
    CannedResponse answer;
    uint64_t total;
  } cases[] = {
      {0, 9, {200, {{"Content-Length", "+3"}}, "abc"}, 3},
      {0, 2, {200, {{"Content-Length", "3;x"}}, "abc"}, 2},
      {0, 0, {200, {{"Content-Length", "x"}}, "abc"}, 0},
      {0, 2, {200, {{"Content-Length", "\xff"}}, "abc"}, 2},
      {3, 0, {206, {{"Content-Range", "bytes 3-5/6"}, {"Content-Length", "99"}}, "def"}, 6},
      {3, 7, {206, {{"Content-Range", "  bytes 3-5/6 "}}, "def"}, 6},
      {3, 5, {206, {{"Content-Range", "bytes 3-5/*"}}, "def"}, 5},
      {3, 5, {206, {{"Content-Range", "bytes 3-5"}}, "def"}, 5},
      {3, 5, {206, {{"Content-Range", "bytes 3/x"}}, "def"}, 5},
  };
  for (const auto& c : cases) {
    WorkerRun run;
    run.put_file("abc");
    const auto events = run.run(job_at(c.offset, c.size), c.answer);
    ASSERT_FALSE(events.empty());
    // The file starts as abc. From offset 0 the 200 body replaces it, so stored is 3. From offset
    // 3 the 206 body is appended, so stored is 6.
    EXPECT_EQ(events.back(), DownloadEvent::done("k", 6 - (c.offset == 0 ? 3 : 0), c.total)) << c.answer.headers.at(0).value;
  }
}

TEST(DownloadWorkerTest, ARangeThatStartsElsewhereFailsWithStatus206) {
  const struct {
    const char* content_range;
    const char* reason;
  } cases[] = {
      {"bytes 0-5/6", "range answered from 0, asked 3"},
      {"BYTES 3-5/6", "range answered from 0, asked 3"},
      {"bytes x-5/6", "range answered from 0, asked 3"},
      {"bytes 4-5/6", "range answered from 4, asked 3"},
  };
  for (const auto& c : cases) {
    WorkerRun run;
    run.put_file("abc");
    const auto events = run.run(job_at(3), {206, {{"Content-Range", c.content_range}}, "def"});
    EXPECT_EQ(events, (std::vector{DownloadEvent::failed("k", c.reason, 206)})) << c.content_range;
    EXPECT_EQ(run.file(), "abc");
  }
  // A 206 with no Content-Range at all is treated as starting from 0.
  WorkerRun missing;
  EXPECT_EQ(missing.run(job_at(3), {206, {}, "def"}),
            (std::vector{DownloadEvent::failed("k", "range answered from 0, asked 3", 206)}));
}

TEST(DownloadWorkerTest, A416NamingTheOffsetAsTheTotalCompletesTheJob) {
  WorkerRun complete;
  complete.put_file("abcdef");
  EXPECT_EQ(complete.run(job_at(6), {416, {{"Content-Range", "bytes */6"}}, "<html>range not satisfiable</html>"}),
            (std::vector{DownloadEvent::done("k", 6, 6)}));
  EXPECT_EQ(complete.file(), "abcdef");

  for (const char* content_range : {"bytes */7", "bytes */5", "bytes */*", "", "*/6"}) {
    WorkerRun other;
    other.put_file("abcdef");
    EXPECT_EQ(other.run(job_at(6), {416, {{"Content-Range", content_range}}, ""}),
              (std::vector{DownloadEvent::failed("k", "HTTP 416", 416)}))
        << content_range;
    EXPECT_EQ(other.file(), "abcdef");
  }
  WorkerRun unranged;
  EXPECT_EQ(unranged.run(job_at(0), {416, {{"Content-Range", "bytes */0"}}, ""}),
            (std::vector{DownloadEvent::failed("k", "HTTP 416", 416)}));
}

// A link at the job's file name is never written through, neither by the body's writes nor by
// the emptying after a 200 to a ranged request, and nothing is created where it points.
TEST(DownloadWorkerTest, ALinkAtTheFileNameIsNotWrittenThrough) {
  // Offset 3 makes the request ranged, so the 200 goes through the emptying step, while offset 0
  // goes straight to writing the body.
  for (const uint64_t offset : {uint64_t{0}, uint64_t{3}}) {
    TempDir outside;
    put_file_bytes(outside.path() / "secret", "outside bytes");
    // The relative target resolves against the link's own folder, so it names other.tavex in the
    // run's folder.
    const std::pair<const char*, std::filesystem::path> targets[] = {
        {"a link to outside", outside.path() / "secret"},
        {"a link to another stored file", "other.tavex"},
        {"a dangling link", outside.path() / "created"},
    };
    for (const auto& [what, target] : targets) {
      WorkerRun run;
      put_file_bytes(run.folder() / "other.tavex", "stored bytes");
      std::filesystem::create_symlink(target, run.folder() / "f.tavex");
      EXPECT_EQ(run.run(job_at(offset), {200, {}, "abc"}), (std::vector{DownloadEvent::failed("k", "not a regular file", 0)}))
          << what << " from " << offset;
      EXPECT_EQ(file_bytes(outside.path() / "secret"), "outside bytes") << what;
      EXPECT_EQ(file_bytes(run.folder() / "other.tavex"), "stored bytes") << what;
      // symlink_status does not follow links, so this shows that nothing at all, not even a link,
      // was created at the dangling target.
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside.path() / "created"))) << what;
    }
  }
}

TEST(DownloadWorkerTest, NoResponseFailsWithTheClientsText) {
  WorkerRun run;
  // The fourth member of the answer is the client's failure text. The failed event carries that
  // text with status 0, not the canned 200.
  EXPECT_EQ(run.run(job_at(0), {200, {}, "", "Could not resolve host: media.example"}),
            (std::vector{DownloadEvent::failed("k", "Could not resolve host: media.example", 0)}));
}

}  // namespace
}  // namespace tavex::download
