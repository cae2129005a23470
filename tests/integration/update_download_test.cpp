// The update download against nginx over HTTPS with the test CA, and the scripted server for the
// faults nginx does not make; the update-file client is the real one.
#include "core/update/update_download.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/files/sha256.hpp"
#include "platform/linux/curl_http_client.hpp"
#include "tests/support/fake_host.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/full_volume.hpp"
#include "tests/support/nginx_server.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/scripted_server.hpp"
#include "tests/support/upper_case.hpp"

namespace tavex::update {
namespace {

using test_support::NginxServer;
using test_support::ScopedEnv;
using test_support::ScriptedServer;
using test_support::TestCertificates;
using json = nlohmann::json;

// Update asset name; the downloaded target and its ".part" file are named after it.
constexpr std::string_view kAsset = "Tavex-1.4.0.tar.gz";

class UpdateDownloadTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The served archive is 1 MiB plus 4321 random bytes, 1052897 in
  // all, and nginx additionally answers /broken with HTTP 500.
  static void SetUpTestSuite() {
    certificates_ = new TestCertificates();
    www_ = new TempDir();
    put_file_bytes(www_->path() / "update.tar.gz", test_support::random_bytes((1 << 20) + 4321, 7));
    nginx_ = new NginxServer(*certificates_, www_->path(), "location = /broken { return 500; }");
  }
  static void TearDownTestSuite() {
    // Deleted in reverse order of creation, the server before the folder it serves and the
    // certificates it uses.
    delete nginx_;
    delete www_;
    delete certificates_;
  }

  UpdateDownloadTest() {
    updater_.updates_folder = cache_.path() / "updates";
    // The client uses the update-file client settings, the same one the product uses for update
    // files.
    updater_.client = std::make_shared<platform::CurlHttpClient>(kUpdateFileClientSettings);
  }

  // Reads back the served file, so expected bytes, size and digest always match what nginx
  // returns.
  static std::string archive() { return file_bytes(www_->path() / "update.tar.gz"); }

  // Candidate version 1.4.0 whose update entry takes asset, url, size and sha256 in that order.
  static Candidate candidate(std::string url, uint64_t size, std::string sha256, std::string asset = std::string(kAsset)) {
    Candidate chosen;
    chosen.version = "1.4.0";
    chosen.update = {std::move(asset), std::move(url), size, std::move(sha256)};
    return chosen;
  }
  static Candidate served(std::string_view path = "/update.tar.gz") {
    const std::string bytes = archive();
    // Correct size and lowercase hex digest for the archive at `path` on nginx.
    return candidate(nginx_->url(path), bytes.size(), hex_digest(sha256(bytes)));
  }

  // Progress events from the download go to `host_`, which `progress()` reads.
  Result<std::filesystem::path> download(const Candidate& chosen) { return run_download(chosen, updater_, host_); }

  // The GET requests nginx logged for the path.
  static size_t logged(std::string_view path) {
    std::ifstream log(nginx_->access_log());
    size_t count = 0;
    // Matches `"GET <path> ` with the trailing space, so a longer path sharing the prefix is not
    // counted. The log is shared by the suite, so tests compare counts before and after.
    for (std::string line; std::getline(log, line);) count += line.find(fmt::format("\"GET {} ", path)) != std::string::npos;
    return count;
  }

  std::filesystem::path target() const { return updater_.updates_folder / kAsset; }
  std::filesystem::path part() const { return updater_.updates_folder / fmt::format("{}.part", kAsset); }

  // Every event the host received must be a progress event; each payload is parsed as JSON.
  std::vector<json> progress() const {
    std::vector<json> out;
    for (const auto& [event, payload] : host_.events()) {
      EXPECT_EQ(event, "update://progress");
      out.push_back(json::parse(payload));
    }
    return out;
  }

  // Created in SetUpTestSuite and shared by every test in the suite.
  static TestCertificates* certificates_;
  static TempDir* www_;
  static NginxServer* nginx_;
  // Points SSL_CERT_FILE at the test CA for the fixture's lifetime, so curl accepts nginx's
  // certificate.
  ScopedEnv trust_{"SSL_CERT_FILE", certificates_->ca_file().c_str()};
  TempDir cache_;
  FakeHost host_;
  Updater updater_;
};

TestCertificates* UpdateDownloadTest::certificates_ = nullptr;
TempDir* UpdateDownloadTest::www_ = nullptr;
NginxServer* UpdateDownloadTest::nginx_ = nullptr;

TEST_F(UpdateDownloadTest, AVerifiedFileIsFetchedOnceAndThenTakenAsItIs) {
  const size_t before = logged("/update.tar.gz");
  Candidate chosen = served();
  // The expected digest may be written in capitals.
  chosen.update.sha256 = test_support::upper_case(chosen.update.sha256);
  const auto path = download(chosen);
  ASSERT_TRUE(path.has_value()) << path.error().display();
  EXPECT_EQ(*path, target());
  EXPECT_EQ(file_bytes(target()), archive());
  EXPECT_FALSE(std::filesystem::exists(part()));
  const auto events = progress();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["version"], "1.4.0");
  // The last event reports bytes equal to size, as an exact JSON string.
  EXPECT_EQ(host_.events().back().second, fmt::format(R"({{"version":"1.4.0","bytes":{0},"size":{0}}})", archive().size()));
  EXPECT_EQ(logged("/update.tar.gz"), before + 1);

  const size_t events_before = events.size();
  // A target that already verifies is returned without a request, and only one more progress event
  // is sent, identical to the final one above.
  ASSERT_TRUE(download(chosen).has_value());
  EXPECT_EQ(logged("/update.tar.gz"), before + 1) << "the verified file made a request";
  const auto again = progress();
  ASSERT_EQ(again.size(), events_before + 1);
  EXPECT_EQ(again.back(), events.back());
}

TEST_F(UpdateDownloadTest, ATargetThatDoesNotVerifyIsReplaced) {
  std::filesystem::create_directories(updater_.updates_folder);
  // A target with wrong content is fetched again and overwritten.
  put_file_bytes(target(), "stale");
  const auto path = download(served());
  ASSERT_TRUE(path.has_value()) << path.error().display();
  EXPECT_EQ(file_bytes(target()), archive());
}

TEST_F(UpdateDownloadTest, FailuresLeaveNoPartFileAndAnEarlierTargetAlone) {
  std::filesystem::create_directories(updater_.updates_folder);
  put_file_bytes(target(), "earlier");
  const std::string bytes = archive();
  const std::string digest = hex_digest(sha256(bytes));
  const std::string url = nginx_->url("/update.tar.gz");
  const struct {
    std::string what;
    Candidate chosen;
    Error error;
  } cases[] = {
      {"one byte too many", candidate(url, bytes.size() - 1, digest),
       Error::integrity(fmt::format("{}: longer than {} bytes", kAsset, bytes.size() - 1))},
      {"a body shorter than the size", candidate(url, bytes.size() + 1, digest),
       Error::integrity(fmt::format("{}: {} of {} bytes", kAsset, bytes.size(), bytes.size() + 1))},
      {"another digest", candidate(url, bytes.size(), std::string(64, 'c')),
       Error::integrity(fmt::format("{}: sha256 {}, expected {}", kAsset, digest, std::string(64, 'c')))},
      {"not found", candidate(nginx_->url("/missing"), 1, digest), Error::http(fmt::format("{}: HTTP 404", kAsset))},
      {"a server error", candidate(nginx_->url("/broken"), 1, digest), Error::http(fmt::format("{}: HTTP 500", kAsset))},
  };
  for (const auto& c : cases) {
    const auto path = download(c.chosen);
    ASSERT_FALSE(path.has_value()) << c.what;
    EXPECT_EQ(path.error(), c.error) << c.what;
    EXPECT_FALSE(std::filesystem::exists(part())) << c.what;
    EXPECT_EQ(file_bytes(target()), "earlier") << c.what;
  }
  // Longer: the chunk past the size is never written, so the progress never passes it.
  for (const json& event : progress()) EXPECT_LE(event["bytes"].get<uint64_t>(), bytes.size() + 1);

  // No response at all, and a connection cut inside the body.
  ScriptedServer server({{"/cut", {{{"body", std::string(400000, 'c')}, {"close_after", 100000}}}}}, certificates_);
  const auto cut = download(candidate(server.url("/cut"), 400000, digest));
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().code(), ErrorCode::Http);
  EXPECT_FALSE(std::filesystem::exists(part()));
  // A failed connection is also reported with the Http error code, and the earlier target stays in
  // place.
  const auto refused = download(candidate("https://127.0.0.1:1/u", 1, digest));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), ErrorCode::Http);
  EXPECT_EQ(file_bytes(target()), "earlier");
}

TEST_F(UpdateDownloadTest, AFullVolumeIsNoSpace) {
  FullVolume volume;
  // Skips where no full volume can be made; otherwise the write must fail as no_space and leave no
  // part file.
  if (!volume.why_not().empty()) GTEST_SKIP() << volume.why_not();
  ASSERT_TRUE(volume.fill());
  updater_.updates_folder = volume.path();
  const auto path = download(served());
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error(), Error::no_space());
  EXPECT_FALSE(std::filesystem::exists(part()));
}

TEST_F(UpdateDownloadTest, TwoDownloadsAtOnceShareOneRequestAndOneFile) {
  const size_t before = logged("/update.tar.gz");
  const Candidate chosen = served();
  // Both results start as a failure, so a thread that never assigned its result fails the
  // assertions below.
  Result<std::filesystem::path> first = fail(Error::no_space());
  Result<std::filesystem::path> second = fail(Error::no_space());
  std::thread one([&] { first = download(chosen); });
  std::thread two([&] { second = download(chosen); });
  one.join();
  two.join();
  ASSERT_TRUE(first.has_value()) << first.error().display();
  ASSERT_TRUE(second.has_value()) << second.error().display();
  EXPECT_EQ(file_bytes(target()), archive());
  // Both threads succeed with one GET between them and a single complete target file.
  EXPECT_EQ(logged("/update.tar.gz"), before + 1);
}

}  // namespace
}  // namespace tavex::update
