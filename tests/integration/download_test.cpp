#include "core/download/download.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <random>
#include <thread>

#include "core/text/hex_digest.hpp"
#include "core/files/sha256.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/nginx_server.hpp"
#include "tests/support/scoped_env.hpp"

namespace tavex::download {
namespace {

using test_support::ChildProcess;
using test_support::NginxServer;
using test_support::TestCertificates;
using namespace std::chrono_literals;

// The shell killed mid-download: the saved job survives whole, and a new start from the bytes
// the file holds completes it to the source's digest.
TEST(DownloadCrashTest, AKilledDownloadIsListedAfterARestartAndCompletesFromItsOffset) {
  const TestCertificates certificates;
  TempDir www;
  std::filesystem::create_directory(www.path() / "slow");
  std::mt19937 random(5);
  std::string source(12 * 1024 * 1024, '\0');
  for (char& c : source) c = static_cast<char>(random());
  put_file_bytes(www.path() / "slow" / "movie.bin", source);
  for (const auto& path : {www.path(), www.path() / "slow", www.path() / "slow" / "movie.bin"})
    std::filesystem::permissions(path, std::filesystem::perms::all);
  // Slow enough that the kill comes while the body arrives.
  const NginxServer nginx(certificates, www.path(), "location /slow/ { limit_rate 4m; }");
  const std::string url = nginx.url("/slow/movie.bin");
  const std::string origin = nginx.url("");

  TempDir data;
  std::filesystem::create_directory(data.path() / "downloads");
  const auto folder = data.path() / "downloads";
  const auto file = folder / "movie.tavex";
  // Both processes inherit it.
  const test_support::ScopedEnv trust("SSL_CERT_FILE", certificates.ca_file().c_str());
  const auto child = [&](uint64_t offset) {
    return std::vector<std::string>{TAVEX_DOWNLOAD_CHILD, data.path().string(), folder.string(), url, origin, std::to_string(offset)};
  };

  {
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
  const uint64_t kept = std::filesystem::file_size(file);
  ASSERT_LT(kept, source.size());

  const auto saved = load_jobs(data.path() / "downloads.json");
  ASSERT_TRUE(saved.has_value()) << saved.error().display();
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ(saved->front().key, "movie");
  EXPECT_EQ(saved->front().offset, 0u);

  const auto log = data.path() / "second.log";
  ASSERT_EQ(test_support::run_command(child(kept), log, 60s), 0) << test_support::read_text(log);
  const std::string second = test_support::read_text(log);
  // The restarted process listed the job it found before starting it anew.
  EXPECT_TRUE(second.starts_with(R"([{"key":"movie","location":"internal","name":"movie.tavex")")) << second;
  EXPECT_EQ(hex_digest(sha256(file_bytes(file))), hex_digest(sha256(source)));
  EXPECT_EQ(file_bytes(data.path() / "downloads.json"), R"({"jobs":[]})");
}

}  // namespace
}  // namespace tavex::download
