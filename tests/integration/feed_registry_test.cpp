// The feed client against a real OCI registry, anonymous and with token authentication.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/files/sha256.hpp"
#include "core/update/feed/feed.hpp"
#include "platform/linux/curl_http_client.hpp"
#include "tests/support/oci_registry.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/scripted_server.hpp"
#include "tests/support/tar_builder.hpp"

namespace tavex::update {
namespace {

using test_support::OciRegistry;
using test_support::TarBuilder;

// The repository that push_feed fills and that feed_on reads unless told otherwise.
constexpr std::string_view kRepository = "team/feed";

// The digests that push_artifact returned for the two layers, in push order; plain_layer locates
// the blob that the first test overwrites.
struct PushedFeed {
  std::string gzip_layer;
  std::string plain_layer;
};

// The first layer names its members with "./" and has a "./" directory entry; kExpected lists them
// without the prefix and without that entry, so the fetch must strip both.
PushedFeed push_feed(OciRegistry& registry) {
  const std::string gz = TarBuilder(TarBuilder::Format::Pax, true)
                             .directory("./")
                             .file("./native-manifest.json", R"({"schema":1})")
                             .finish();
  const std::string plain = TarBuilder(TarBuilder::Format::Gnu).file("native-manifest.json.sig", "c2ln").file("notes", "n").finish();
  // The digests come back in the order the layers were given.
  const auto digests = registry.push_artifact(kRepository, {gz, plain});
  return {digests[0], digests[1]};
}

// The client factory builds a curl client from whatever settings make_feed_config picks. EXPECT
// rather than ASSERT is used because gtest's ASSERT needs a void function; the scheme check
// confirms the local registry host is reached over plain HTTP.
FeedConfig feed_on(const OciRegistry& registry, std::string_view repository = kRepository) {
  auto feed = make_feed_config(fmt::format("{}/{}", registry.host(), repository), "key",
                               [](const platform::HttpClientSettings& settings) {
                                 return std::make_shared<platform::CurlHttpClient>(settings);
                               });
  EXPECT_TRUE(feed.has_value());
  EXPECT_EQ(feed->scheme, "http");
  return *feed;
}

// The members of both layers together, keyed by bare name.
const FeedMembers kExpected = {
    {"native-manifest.json", R"({"schema":1})"}, {"native-manifest.json.sig", "c2ln"}, {"notes", "n"}};

TEST(FeedRegistryTest, FetchesTheMembersOfEveryLayer) {
  OciRegistry registry;
  const PushedFeed pushed = push_feed(registry);
  const auto members = fetch_feed(feed_on(registry));
  ASSERT_TRUE(members.has_value()) << members.error().display();
  ASSERT_TRUE(members->has_value());
  EXPECT_EQ(**members, kExpected);

  // An unknown repository, or one without the tag, is the unavailable feed, not an error.
  registry.push_artifact("team/untagged", {TarBuilder().file("native-manifest.json", "{}").finish()}, "latest");
  for (const std::string_view repository : {"team/other", "team/untagged"}) {
    const auto missing = fetch_feed(feed_on(registry, repository));
    ASSERT_TRUE(missing.has_value()) << repository << ": " << missing.error().display();
    EXPECT_FALSE(missing->has_value()) << repository;
  }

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
  // Counting starts after the push, so only the fetch's token requests are checked.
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
    // Token requests go out with no Authorization header, so the fetch is anonymous, and with no
    // Accept header.
    EXPECT_EQ(requests[i].header("authorization"), nullptr);
    EXPECT_EQ(requests[i].header("accept"), nullptr);
  }
}

TEST(FeedRegistryTest, RefusesArtifactsWhoseMembersDoNotFit) {
  OciRegistry registry;
  const std::string manifest_only = TarBuilder().file("native-manifest.json", "{}").finish();
  const struct {
    std::string repository;
    std::vector<std::string> layers;
    Error error;
  } cases[] = {
      {"team/twice", {manifest_only, TarBuilder(TarBuilder::Format::Pax, true).file("./native-manifest.json", "{}").finish()},
       Error::integrity("feed artifact names native-manifest.json twice")},
      {"team/sub", {TarBuilder().file("sub/native-manifest.json", "{}").finish()},
       Error::integrity("feed artifact member \"sub/native-manifest.json\" is not at the root")},
      {"team/folder", {TarBuilder().directory("./docs/").finish()}, Error::integrity("feed artifact has a directory docs")},
      {"team/link", {TarBuilder().symlink("native-manifest.json.sig", "native-manifest.json").finish()},
       Error::integrity("feed artifact member native-manifest.json.sig is a Symlink")},
  };
  for (const auto& c : cases) {
    registry.push_artifact(c.repository, c.layers);
    const auto members = fetch_feed(feed_on(registry, c.repository));
    ASSERT_FALSE(members.has_value()) << c.repository;
    EXPECT_EQ(members.error(), c.error) << c.repository;
  }

  // An artifact without the signature is fetched whole; the update check then misses it.
  registry.push_artifact("team/unsigned", {manifest_only});
  auto unsigned_members = fetch_feed(feed_on(registry, "team/unsigned"));
  ASSERT_TRUE(unsigned_members.has_value() && unsigned_members->has_value());
  EXPECT_EQ(take_signed_manifest(**unsigned_members).error(), Error::signature("the feed tag has no native-manifest.json.sig"));
}

// Challenges that the feed cannot answer, from a registry on HTTPS (the scripted server stands
// in for one): no token is asked for and the feed is unavailable.
TEST(FeedRegistryTest, UnanswerableChallengesOnAnHttpsFeedLeaveItUnavailable) {
  const test_support::TestCertificates certificates;
  test_support::ScopedEnv trust("SSL_CERT_FILE", certificates.ca_file().c_str());
  test_support::ScriptedServer server(nlohmann::json::object(), &certificates);
  const std::string https_realm = server.url("/token");
  const std::string http_realm = "http" + https_realm.substr(5);
  // Built directly with the "https" scheme and the port of the scripted server, which answers
  // under the repository's manifest path with the tag "native".
  const FeedConfig feed{fmt::format("127.0.0.1:{}", server.port()), std::string(kRepository), "https",
                        std::make_shared<platform::CurlHttpClient>(kFeedClientSettings)};
  const struct {
    std::string challenge;
    size_t token_requests;
  } cases[] = {
      {fmt::format(R"(Basic realm="{}")", https_realm), 0},
      {fmt::format(R"(BEARER realm="{}",service="reg")", https_realm), 0},
      {fmt::format(R"(Bearer realm="{}",service="reg")", http_realm), 0},
      {fmt::format(R"(Bearer realm="{}",service="reg")", https_realm), 1},
  };
  for (const auto& c : cases) {
    // Reset for each case: a manifest request that carries "Bearer t1" gets 404, and any other
    // request gets 401 with this case's challenge. The answerable case therefore ends on a 404,
    // which also makes the feed unavailable.
    server.set_routes({{"/token", {{{"body", R"({"token":"t1"})"}}}},
                       {"/v2/team/feed/manifests/native",
                        {{{"when_headers", {{"Authorization", "Bearer t1"}}}, {"status", 404}},
                         {{"status", 401},
                          {"headers", nlohmann::json::array({nlohmann::json::array({"WWW-Authenticate", c.challenge})})},
                          {"body", "denied"}}}}});
    const size_t before = server.requests().size();
    const auto members = fetch_feed(feed);
    ASSERT_TRUE(members.has_value()) << c.challenge << ": " << members.error().display();
    EXPECT_FALSE(members->has_value()) << c.challenge;
    const auto requests = server.requests();
    // Counts only the requests made during this case, starting at the count taken before the
    // fetch.
    const auto token_requests = std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                                              [](const auto& request) { return request.path == "/token"; });
    EXPECT_EQ(static_cast<size_t>(token_requests), c.token_requests) << c.challenge;
    // The answerable challenge is followed by one retry that carries the token.
    EXPECT_EQ(requests.size() - before, 1 + 2 * c.token_requests) << c.challenge;
    if (c.token_requests == 1) {
      ASSERT_NE(requests.back().header("authorization"), nullptr);
      EXPECT_EQ(*requests.back().header("authorization"), "Bearer t1");
    }
  }
}

}  // namespace
}  // namespace tavex::update
