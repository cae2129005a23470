/*
 * Integration tests for the asset broker. A fixture grants one folder of a temporary directory to
 * a shared AssetScope, starts a broker over that scope, and asks it for files by asset URL through
 * request_asset_file and the broker's socket name. Because the broker shares the scope, a grant
 * withdrawn after start changes what the running broker answers. Refusals come back as error
 * texts, which the tests compare word for word.
 */
#include "platform/linux/asset_broker.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/web/asset_url.hpp"
#include "platform/linux/asset_broker_client.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/ordinary_user.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::platform {
namespace {

namespace fs = std::filesystem;

class AssetBrokerTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "granted");
    put_file_bytes(dir.path() / "granted" / "clip.tavex", "clip bytes");
    put_file_bytes(dir.path() / "outside.tavex", "secret");
    // The grant must be in place before start so that the first request is served.
    ASSERT_TRUE(scope->allow(dir.path() / "granted"));
    auto started = AssetBroker::start(scope);
    ASSERT_TRUE(started) << started.error().text();
    broker = std::move(*started);
  }
  Result<UniqueFd> request(const fs::path& file) {
    return request_asset_file(broker->socket_name(), core::asset_url(file));
  }

  TempDir dir;
  std::shared_ptr<AssetScope> scope = std::make_shared<AssetScope>();
  std::unique_ptr<AssetBroker> broker;
};

TEST_F(AssetBrokerTest, HandsOverAReadOnlyDescriptorOfAServedFileOnly) {
  auto file = request(dir.path() / "granted" / "clip.tavex");
  ASSERT_TRUE(file) << file.error().text();
  char bytes[32] = {};
  // "clip bytes" is 10 bytes, so asking for 32 at offset 0 returns exactly 10. The zeroed buffer
  // keeps the text terminated for EXPECT_STREQ.
  EXPECT_EQ(::pread(file->get(), bytes, sizeof bytes, 0), 10);
  EXPECT_STREQ(bytes, "clip bytes");
  // A write on the handed-over descriptor must fail, which shows it was opened read-only.
  EXPECT_LT(::write(file->get(), "x", 1), 0);

  const struct {
    std::string address;
    std::string refusal;
  } cases[] = {
      {core::asset_url(dir.path() / "outside.tavex"), "refused: outside the asset scope"},
      {core::asset_url(dir.path() / "granted" / "missing.tavex"), "not found: no such file"},
      {"https://localhost/%2Fetc%2Fpasswd", "not found: no such file"},
      {std::string(kMaxAssetAddress + 1, 'a'), "refused: the address is too long"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request_asset_file(broker->socket_name(), c.address).error().text(), c.refusal) << c.address.substr(0, 80);
  }

  // Withdrawn on the shared scope after start, and the running broker must follow.
  ASSERT_TRUE(scope->forbid(dir.path() / "granted"));
  EXPECT_EQ(request(dir.path() / "granted" / "clip.tavex").error().text(), "refused: outside the asset scope");
}

TEST_F(AssetBrokerTest, AnswersNoOtherUser) {
  // Switching to another user needs root. The other user's request must see the connection closed
  // with no answer.
  if (::geteuid() != 0) GTEST_SKIP() << "changing the user needs root";
  EXPECT_EQ(test_support::run_as_ordinary_user([&] {
              auto file = request(dir.path() / "granted" / "clip.tavex");
              return !file && file.error().text() == "the asset broker closed the connection without an answer" ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(request(dir.path() / "granted" / "clip.tavex"));  // and goes on answering its own
}

TEST_F(AssetBrokerTest, AnUnknownBrokerIsUnreachable) {
  EXPECT_EQ(request_asset_file("tavex-asset-nobody", "asset://localhost/%2Fx").error().text(),
            "asset broker unreachable: Connection refused");
  EXPECT_EQ(request_asset_file("", "asset://localhost/%2Fx").error().text(), "the asset broker's name is not usable");
}

}  // namespace
}  // namespace tavex::platform
