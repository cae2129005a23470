#include "core/download/download.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fmt/format.h>

#include <fstream>
#include <thread>

#include "core/text/hex_digest.hpp"
#include "core/files/sha256.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/nginx_server.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/scoped_env.hpp"

namespace tavex::download {
namespace {

using test_support::ChildProcess;
using test_support::NginxServer;
using test_support::TestCertificates;
using namespace std::chrono_literals;

// The download child against nginx, killed midway and started again as a restarted shell would.
class DownloadCrashTest : public testing::Test {
 protected:
  DownloadCrashTest() : source(test_support::random_bytes(12 * 1024 * 1024, 5)) {
    std::filesystem::create_directory(www.path() / "slow");
    put_file_bytes(www.path() / "slow" / "movie.bin", source);
    std::filesystem::create_directory(folder);
  }

  std::vector<std::string> child(uint64_t offset) const {
    return {TAVEX_DOWNLOAD_CHILD, data.path().string(), folder.string(), url, origin, std::to_string(offset)};
  }

  // Starts the download from 0 and kills its process once 2 MiB are in the file.
  void kill_midway() {
    ChildProcess first(child(0), data.path() / "first.log");
    const auto written = [&] {
      std::error_code missing;
      const auto size = std::filesystem::file_size(file, missing);
      return missing ? 0 : size;
    };
    for (int i = 0; i < 2000 && written() < 2 * 1024 * 1024; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GE(written(), 2u * 1024 * 1024) << test_support::read_text(data.path() / "first.log");
    ::kill(first.pid(), SIGKILL);
    first.stop();
  }

  void expect_one_saved_job_from_0() const {
    const auto saved = load_jobs(data.path() / "downloads.json");
    ASSERT_TRUE(saved.has_value()) << saved.error().display();
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ(saved->front().key, "movie");
    EXPECT_EQ(saved->front().offset, 0u);
  }

  // Runs the restarted process from the offset to its end: its exit status and its output.
  std::pair<int, std::string> restart(uint64_t offset) const {
    const auto log = data.path() / "second.log";
    const int status = test_support::run_command(child(offset), log, 60s);
    return {status, test_support::read_text(log)};
  }

  const TestCertificates certificates;
  TempDir www;
  std::string source;
  // Slow enough that the kill comes while the body arrives.
  const NginxServer nginx{certificates, www.path(), "location /slow/ { limit_rate 4m; }"};
  const std::string url = nginx.url("/slow/movie.bin");
  const std::string origin = nginx.url("");
  TempDir data;
  const std::filesystem::path folder = data.path() / "downloads";
  const std::filesystem::path file = folder / "movie.tavex";
  // Both processes inherit it.
  const test_support::ScopedEnv trust{"SSL_CERT_FILE", certificates.ca_file().c_str()};
};

// The saved job survives whole, and a new start from the bytes the file holds completes it to
// the source's digest.
TEST_F(DownloadCrashTest, AKilledDownloadIsListedAfterARestartAndCompletesFromItsOffset) {
  ASSERT_NO_FATAL_FAILURE(kill_midway());
  const uint64_t kept = std::filesystem::file_size(file);
  ASSERT_LT(kept, source.size());
  ASSERT_NO_FATAL_FAILURE(expect_one_saved_job_from_0());

  const auto [status, second] = restart(kept);
  ASSERT_EQ(status, 0) << second;
  // The restarted process listed the job it found before starting it anew.
  EXPECT_TRUE(second.starts_with(R"([{"key":"movie","location":"internal","name":"movie.tavex")")) << second;
  EXPECT_EQ(hex_digest(sha256(file_bytes(file))), hex_digest(sha256(source)));
  EXPECT_EQ(file_bytes(data.path() / "downloads.json"), R"({"jobs":[]})");
}

// Killed after its last byte was written but before its job was cleared: the restart from the
// whole length gets 416 "bytes */N" and ends the job as done.
TEST_F(DownloadCrashTest, AKilledDownloadWhoseFileIsCompleteEndsDoneOnItsRestart) {
  ASSERT_NO_FATAL_FAILURE(kill_midway());
  ASSERT_NO_FATAL_FAILURE(expect_one_saved_job_from_0());
  // The bytes that a process killed a moment later would have written.
  const uint64_t kept = std::filesystem::file_size(file);
  ASSERT_LT(kept, source.size());
  {
    std::ofstream rest(file, std::ios::binary | std::ios::app);
    rest.write(source.data() + kept, static_cast<std::streamsize>(source.size() - kept));
  }

  const auto [status, second] = restart(source.size());
  EXPECT_EQ(status, 0) << second;
  EXPECT_NE(second.find(fmt::format(R"({{"kind":"done","key":"movie","stored":{0},"size":{0}}})", source.size())),
            std::string::npos)
      << second;
  EXPECT_EQ(hex_digest(sha256(file_bytes(file))), hex_digest(sha256(source)));
  EXPECT_EQ(file_bytes(data.path() / "downloads.json"), R"({"jobs":[]})");
}

}  // namespace
}  // namespace tavex::download
