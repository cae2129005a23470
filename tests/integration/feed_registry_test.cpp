// The feed client against a real OCI registry, anonymous and with token authentication.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/sha256.hpp"
#include "core/update/feed.hpp"
#include "platform/curl_http_client.hpp"
#include "tests/support/oci_registry.hpp"
#include "tests/support/tar_builder.hpp"

namespace tavex::update {
namespace {

using test_support::OciRegistry;
using test_support::TarBuilder;

constexpr std::string_view kRepository = "team/feed";

struct PushedFeed {
  std::string gzip_layer;
  std::string plain_layer;
};

PushedFeed push_feed(OciRegistry& registry) {
  const std::string gz = TarBuilder(TarBuilder::Format::Pax, true)
                             .directory("./")
                             .file("./native-manifest.json", R"({"schema":1})")
                             .finish();
  const std::string plain = TarBuilder(TarBuilder::Format::Gnu).file("native-manifest.json.sig", "c2ln").file("notes", "n").finish();
  const std::string config = "{}";
  PushedFeed pushed{registry.push_blob(kRepository, gz), registry.push_blob(kRepository, plain)};
  const std::string config_digest = registry.push_blob(kRepository, config);
  registry.push_manifest(kRepository, "native", fmt::format(R"({{
    "schemaVersion": 2, "mediaType": "application/vnd.oci.image.manifest.v1+json",
    "config": {{"mediaType": "application/vnd.oci.image.config.v1+json", "digest": "{}", "size": {}}},
    "layers": [
      {{"mediaType": "application/vnd.oci.image.layer.v1.tar+gzip", "digest": "{}", "size": {}}},
      {{"mediaType": "application/vnd.oci.image.layer.v1.tar", "digest": "{}", "size": {}}}]}})",
                                                             config_digest, config.size(), pushed.gzip_layer, gz.size(),
                                                             pushed.plain_layer, plain.size()));
  return pushed;
}

FeedConfig feed_on(const OciRegistry& registry, std::string_view repository = kRepository) {
  auto feed = make_feed_config(fmt::format("{}/{}", registry.host(), repository), "key",
                               [](const platform::HttpClientSettings& settings) {
                                 return std::make_shared<platform::CurlHttpClient>(settings);
                               });
  EXPECT_TRUE(feed.has_value());
  EXPECT_EQ(feed->scheme, "http");
  return *feed;
}

const FeedMembers kExpected = {
    {"native-manifest.json", R"({"schema":1})"}, {"native-manifest.json.sig", "c2ln"}, {"notes", "n"}};

TEST(FeedRegistryTest, FetchesTheMembersOfEveryLayer) {
  OciRegistry registry;
  const PushedFeed pushed = push_feed(registry);
  const auto members = fetch_feed(feed_on(registry));
  ASSERT_TRUE(members.has_value()) << members.error().display();
  ASSERT_TRUE(members->has_value());
  EXPECT_EQ(**members, kExpected);

  // An unknown repository or tag is the unavailable feed, not an error.
  const auto missing = fetch_feed(feed_on(registry, "team/other"));
  ASSERT_TRUE(missing.has_value()) << missing.error().display();
  EXPECT_FALSE(missing->has_value());

  // The registry serves what it stores; the client checks it against the manifest.
  test_support::write_text(registry.blob_file(pushed.plain_layer), "tampered");
  const auto tampered = fetch_feed(feed_on(registry));
  ASSERT_FALSE(tampered.has_value());
  EXPECT_EQ(tampered.error().code(), ErrorCode::Integrity);
  EXPECT_EQ(tampered.error().text(),
            fmt::format("layer {}: digest sha256:{}", pushed.plain_layer, hex_digest(sha256("tampered"))));
}

TEST(FeedRegistryTest, AnswersEachChallengeOfATokenRegistryAnonymously) {
  OciRegistry registry(/*token_auth=*/true);
  push_feed(registry);
  const size_t before = registry.token_server()->requests().size();
  const auto members = fetch_feed(feed_on(registry));
  ASSERT_TRUE(members.has_value()) << members.error().display();
  ASSERT_TRUE(members->has_value());
  EXPECT_EQ(**members, kExpected);

  const auto requests = registry.token_server()->requests();
  // One token per registry call (the manifest and two blobs): a token is never kept.
  ASSERT_EQ(requests.size() - before, 3u);
  for (size_t i = before; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].query, (std::vector<std::pair<std::string, std::string>>{
                                     {"service", "test-registry"}, {"scope", "repository:team/feed:pull"}}));
    EXPECT_EQ(requests[i].header("authorization"), nullptr);
    EXPECT_EQ(requests[i].header("accept"), nullptr);
  }
}

}  // namespace
}  // namespace tavex::update
