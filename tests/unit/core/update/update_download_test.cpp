// The checks the update download makes before any request, and its progress rule. The
// downloads themselves run against real servers in tests/integration/update_download_test.cpp.
#include "core/update/update_download.hpp"

#include <gtest/gtest.h>

#include "tests/support/fake_host.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::update {
namespace {

// Every case is refused before any work starts. No request is sent, no host event is emitted, and
// the updates folder is never created.
TEST(UpdateDownloadTest, RefusesOtherSchemesAndNamesWithoutARequest) {
  TempDir cache;
  Updater updater;
  updater.updates_folder = cache.path() / "updates";
  auto http = std::make_shared<test_support::FakeHttpClient>();
  updater.client = http;
  FakeHost host;
  const struct {
    std::string url;
    std::string asset;
    Error error;
  } cases[] = {
      {"http://dl/u.tar.gz", "u.tar.gz", Error::refused("only https assets are fetched: http://dl/u.tar.gz")},
      {"HTTPS://dl/u.tar.gz", "u.tar.gz", Error::refused("only https assets are fetched: HTTPS://dl/u.tar.gz")},
      {"https:/dl/u.tar.gz", "u.tar.gz", Error::refused("only https assets are fetched: https:/dl/u.tar.gz")},
      {"https://dl/u.tar.gz", "../u.tar.gz", Error::refused("not a file name: \"../u.tar.gz\"")},
      {"https://dl/u.tar.gz", "..", Error::refused("not a file name: \"..\"")},
  };
  // The scheme check is case-sensitive, so "HTTPS" is refused, and "https:/" with a single slash
  // is refused too. Asset names holding a path part, or just "..", are refused as not file names.
  for (const auto& c : cases) {
    Candidate chosen;
    chosen.version = "1.4.0";
    // Size and digest are the same in every case, so only the URL and the asset name decide the
    // refusal.
    chosen.update = {c.asset, c.url, 1, std::string(64, 'a')};
    const auto path = run_download(chosen, updater, host);
    ASSERT_FALSE(path.has_value()) << c.url << " " << c.asset;
    EXPECT_EQ(path.error(), c.error);
  }
  EXPECT_TRUE(http->requests().empty());
  EXPECT_TRUE(host.events().empty());
  EXPECT_FALSE(std::filesystem::exists(updater.updates_folder));
}

// The three calls come in quick succession. The first is emitted, the second falls within 300 ms
// and is dropped, and the third is emitted because bytes equals size.
TEST(UpdateDownloadTest, ProgressReportsTheFirstCallTheLastAndOnePer300Ms) {
  FakeHost host;
  DownloadProgress progress(host, "1.4.0");
  progress.emit_progress(1, 10);
  progress.emit_progress(2, 10);
  progress.emit_progress(10, 10);
  const auto events = host.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "update://progress");
  EXPECT_EQ(events[0].second, R"({"version":"1.4.0","bytes":1,"size":10})");
  EXPECT_EQ(events[1].second, R"({"version":"1.4.0","bytes":10,"size":10})");
}

}  // namespace
}  // namespace tavex::update
