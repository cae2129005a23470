/*
 * Tests serve_asset, which turns an asset URL back into a file, checks it against the AssetScope
 * and answers with headers. On success the response holds an open file with an offset and a
 * length; on failure it holds text and no file. body_of reads back whichever the response carries.
 */
#include "core/web/asset_serving.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/web/asset_url.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOrigin = "tavex://localhost";

// pread reads the response's window at its own offset, so the descriptor's position does not
// matter. A read shorter than length yields "short read".
std::string body_of(const AssetResponse& response) {
  if (!response.file) return response.text;
  std::string bytes(response.length, '\0');
  const ssize_t n = ::pread(response.file.get(), bytes.data(), bytes.size(), static_cast<off_t>(response.offset));
  return n == static_cast<ssize_t>(bytes.size()) ? bytes : "short read";
}

class AssetServingTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "granted");
    // The file is 14 bytes long (4 + 10). Its first four bytes are the ones content_type maps to
    // video/webm, while the ".tavex" name gives no type.
    put_file_bytes(dir.path() / "granted" / "clip.tavex", std::string("\x1a\x45\xdf\xa3", 4) + "webm-bytes");
    put_file_bytes(dir.path() / "outside.txt", "secret");
    ASSERT_TRUE(scope.allow(dir.path() / "granted"));
  }
  AssetResponse serve(const fs::path& file, std::optional<std::string_view> range = std::nullopt) {
    return serve_asset(scope, core::asset_url(file), range, kOrigin);
  }

  TempDir dir;
  AssetScope scope;
};

TEST_F(AssetServingTest, WholeFilesAndRanges) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Every successful answer carries these three headers in this order. Each case then appends its
  // own headers.
  const Headers common = {{"Access-Control-Allow-Origin", std::string(kOrigin)},
                          {"Access-Control-Expose-Headers", "Accept-Ranges, Content-Length, Content-Range"},
                          {"Accept-Ranges", "bytes"}};
  const struct {
    std::optional<std::string_view> range;
    int status;
    Headers extra;
    std::string body;
  } cases[] = {
      {std::nullopt, 200, {{"Content-Length", "14"}}, std::string("\x1a\x45\xdf\xa3", 4) + "webm-bytes"},
      {"bytes=4-7", 206, {{"Content-Length", "4"}, {"Content-Range", "bytes 4-7/14"}}, "webm"},
      {"bytes=-5", 206, {{"Content-Length", "5"}, {"Content-Range", "bytes 9-13/14"}}, "bytes"},
      {"bytes=14-", 416, {{"Content-Length", "0"}, {"Content-Range", "bytes */14"}}, ""},
  };
  for (const auto& c : cases) {
    const AssetResponse response = serve(dir.path() / "granted" / "clip.tavex", c.range);
    EXPECT_EQ(response.status, c.status);
    Headers expected = common;
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(response.headers, expected);
    EXPECT_EQ(response.content_type, "video/webm");  // by its first bytes: the name says nothing
    EXPECT_EQ(body_of(response), c.body);
  }
}

// Refusal gives 403 and a missing file gives 404. An address naming no file also gives 404. Each
// failure answers with text, no file and only the allow-origin header.
TEST_F(AssetServingTest, FailuresAnswerWithoutAFile) {
  const struct {
    std::string address;
    int status;
    std::string text;
  } cases[] = {
      {core::asset_url(dir.path() / "outside.txt"), 403, "refused: outside the asset scope"},
      {core::asset_url(dir.path() / "granted" / "missing.tavex"), 404, "not found: no such file"},
      {"asset://localhost/", 404, "not found: no such file"},
  };
  for (const auto& c : cases) {
    // A range header is passed, yet no failure answer carries range headers.
    const AssetResponse response = serve_asset(scope, c.address, "bytes=0-", kOrigin);
    EXPECT_EQ(response.status, c.status) << c.address;
    EXPECT_FALSE(response.file);
    EXPECT_EQ(response.text, c.text);
    EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{{"Access-Control-Allow-Origin", std::string(kOrigin)}}));
  }
}

}  // namespace
}  // namespace tavex
