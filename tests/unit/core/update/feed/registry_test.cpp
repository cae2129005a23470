/*
 * Tests the registry layer under fetch_feed. parse_bearer_challenge reads a WWW-Authenticate
 * value, read_body_limited caps a body, and registry_get sends a request and answers one Bearer
 * 401 by fetching a token from the challenge's realm and retrying once. A challenge it cannot
 * answer comes back as a 401 with an empty body, a second 401 comes back with its body, and
 * transport, size and token JSON failures are errors.
 */
#include "core/update/feed/registry.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/fake_http_client.hpp"

namespace tavex::update {
namespace {

using test_support::CannedResponse;
using test_support::FakeHttpClient;
using test_support::MemoryBody;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Bearer and bearer are accepted, while BEARER, Basic, a missing space after the scheme, a
// non-ASCII byte and an empty value are refused. A later realm replaces an earlier one, and an
// empty realm is kept. Only service and scope are kept, in order and with repeats. Quotes are
// stripped, values may contain =, and other keys and bare words are dropped.
TEST(RegistryTest, ParsesBearerChallenges) {
  const struct {
    std::string_view value;
    bool bearer;
    std::optional<std::string> realm;
    Pairs parameters;
  } cases[] = {
      {R"(Bearer realm="https://auth/token",service="reg",scope="repository:a:pull")", true, "https://auth/token",
       {{"service", "reg"}, {"scope", "repository:a:pull"}}},
      {R"(bearer realm=https://one , realm = "https://two", service=a,service="b",  other=x, junk)", true,
       "https://two", {{"service", "a"}, {"service", "b"}}},
      {R"(Bearer service=""quoted"",realm="")", true, "", {{"service", "quoted"}}},
      {"Bearer \tscope=a=b", true, std::nullopt, {{"scope", "a=b"}}},
      {"Bearer ", true, std::nullopt, {}},
      {R"(BEARER realm="https://a")", false, std::nullopt, {}},
      {R"(Basic realm="https://a")", false, std::nullopt, {}},
      {R"(Bearer  realm="https://a")", true, "https://a", {}},
      {"Bearer realm=\"https://a\xc3\xa9\"", false, std::nullopt, {}},
      {"Bearerrealm=x", false, std::nullopt, {}},
      {"", false, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const auto challenge = parse_bearer_challenge(c.value);
    ASSERT_EQ(challenge.has_value(), c.bearer) << c.value;
    if (!challenge) continue;
    EXPECT_EQ(challenge->realm, c.realm) << c.value;
    EXPECT_EQ(challenge->parameters, c.parameters) << c.value;
  }
}

// For each length, a body of exactly that many bytes is read whole and one byte more is refused
// with the limit in the message. The zero-length case is included, so a one-byte body fails
// against a zero limit.
TEST(RegistryTest, ReadsBodiesUpToTheLimit) {
  for (const size_t length : {0, 1, 5, 300000}) {
    MemoryBody exact(std::string(length, 'a'), 7000);
    const auto read = read_body_limited(exact, length);
    ASSERT_TRUE(read.has_value()) << length;
    EXPECT_EQ(read->size(), length);
    MemoryBody over(std::string(length + 1, 'a'));
    const auto refused = read_body_limited(over, length);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), Error::http(fmt::format("body over {} bytes", length)));
  }
}

// The fixture's feed uses host reg:5000, repository team/feed and http, which gives kManifestUrl.
class RegistryGetTest : public ::testing::Test {
 protected:
  static constexpr const char* kManifestUrl = "http://reg:5000/v2/team/feed/manifests/native";
  static constexpr const char* kAccept = "application/vnd.oci.image.manifest.v1+json";

  // A 401 carrying the given WWW-Authenticate value and the body denied.
  CannedResponse challenge(std::string value) { return {401, {{"WWW-Authenticate", std::move(value)}}, "denied"}; }

  // limit caps the registry's body. The token answer has its own 65536-byte cap, seen in the
  // failure test.
  Result<RegistryAnswer> get(size_t limit = 1000) { return registry_get(feed_, "manifests/native", kAccept, limit); }

  std::shared_ptr<FakeHttpClient> client_ = std::make_shared<FakeHttpClient>();
  FeedConfig feed_{"reg:5000", "team/feed", "http", client_};
};

// The first request sends only Accept. The token request goes to the realm with no headers,
// carrying the challenge's service plus the default pull scope for the repository. The retry then
// sends Accept and the bearer token, and its answer is returned.
TEST_F(RegistryGetTest, AnswersOneBearerChallengeWithTheDefaultScope) {
  client_->answer(kManifestUrl, {challenge(R"(Bearer realm="http://auth/token",service="reg")"), {200, {}, "manifest"}});
  client_->answer("http://auth/token?service=reg&scope=repository:team/feed:pull", {{200, {}, R"({"token":"t1"})"}});
  const auto answer = get();
  ASSERT_TRUE(answer.has_value()) << answer.error().display();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "manifest");
  const auto requests = client_->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].headers, (platform::HttpHeaders{{"Accept", kAccept}}));
  EXPECT_TRUE(requests[1].headers.empty());
  EXPECT_EQ(requests[1].query, (Pairs{{"service", "reg"}, {"scope", "repository:team/feed:pull"}}));
  EXPECT_EQ(requests[2].headers, (platform::HttpHeaders{{"Accept", kAccept}, {"Authorization", "Bearer t1"}}));
}

// A challenge's own scope replaces the default, and query parameters keep the challenge's order.
// Of the token fields, token is preferred; access_token is used when token is missing or empty,
// and expires_in is ignored.
TEST_F(RegistryGetTest, ChallengeParametersAndTokenFields) {
  const struct {
    std::string challenge;
    std::string token_url;
    std::string token_body;
    std::string sent;  // the Authorization of the retry
  } cases[] = {
      {R"(Bearer realm="http://auth/t",scope="repository:x:pull",service=a,service=b)",
       "http://auth/t?scope=repository:x:pull&service=a&service=b", R"({"token":"t"})", "Bearer t"},
      {R"(bearer realm=http://auth/t)", "http://auth/t?scope=repository:team/feed:pull", R"({"access_token":"a"})", "Bearer a"},
      {R"(Bearer realm="http://auth/t")", "http://auth/t?scope=repository:team/feed:pull",
       R"({"token":"t","access_token":"a","expires_in":60})", "Bearer t"},
      {R"(Bearer realm="http://auth/t")", "http://auth/t?scope=repository:team/feed:pull", R"({"token":"","access_token":"a"})",
       "Bearer a"},
  };
  for (const auto& c : cases) {
    client_ = std::make_shared<FakeHttpClient>();
    feed_.client = client_;
    client_->answer(kManifestUrl, {challenge(c.challenge), {200, {}, "ok"}});
    client_->answer(c.token_url, {{200, {}, c.token_body}});
    const auto answer = get();
    ASSERT_TRUE(answer.has_value()) << c.challenge << ": " << answer.error().display();
    EXPECT_EQ(answer->status, 200) << c.challenge;
    const auto requests = client_->requests();
    ASSERT_EQ(requests.size(), 3u) << c.challenge;
    // The header sent as Authorization is found by its lowercase name.
    EXPECT_EQ(platform::find_header(requests[2].headers, "authorization")->value, c.sent);
  }
}

// The request count shows whether a token was fetched. Non-Bearer schemes, no realm, an http realm
// for an https registry and a non-http realm stop after one request. A failing token answer, empty
// token fields or no token fields stop after two, with no retry.
TEST_F(RegistryGetTest, UnanswerableChallengesGive401WithAnEmptyBody) {
  const struct {
    std::string scheme;
    std::string challenge;
    std::optional<CannedResponse> token;  // the answer at http(s)://auth/t?scope=...
    size_t requests;
  } cases[] = {
      {"http", R"(Basic realm="http://auth/t")", std::nullopt, 1},
      {"http", R"(BEARER realm="http://auth/t")", std::nullopt, 1},
      {"http", R"(Bearer service="reg")", std::nullopt, 1},
      {"https", R"(Bearer realm="http://auth/t")", std::nullopt, 1},
      {"http", R"(Bearer realm="ftp://auth/t")", std::nullopt, 1},
      {"http", R"(Bearer realm="http://auth/t")", CannedResponse{500, {}, R"({"token":"t"})"}, 2},
      {"http", R"(Bearer realm="http://auth/t")", CannedResponse{200, {}, R"({"token":"","access_token":""})"}, 2},
      {"http", R"(Bearer realm="http://auth/t")", CannedResponse{200, {}, R"({})"}, 2},
  };
  for (const auto& c : cases) {
    client_ = std::make_shared<FakeHttpClient>();
    feed_.client = client_;
    feed_.scheme = c.scheme;
    client_->answer(c.scheme + "://reg:5000/v2/team/feed/manifests/native", {challenge(c.challenge)});
    // Every case registers a token answer, so only the request count tells whether a token was
    // requested.
    client_->answer("http://auth/t?scope=repository:team/feed:pull", {c.token.value_or(CannedResponse{})});
    const auto answer = get();
    ASSERT_TRUE(answer.has_value()) << c.challenge << ": " << answer.error().display();
    EXPECT_EQ(answer->status, 401) << c.challenge;
    EXPECT_EQ(answer->body, "") << c.challenge;
    EXPECT_EQ(client_->requests().size(), c.requests) << c.challenge;
  }
}

// The retry happens once: a second 401 is returned with its own body, and no second token is
// requested.
TEST_F(RegistryGetTest, ASecond401IsGivenBackWithItsBody) {
  client_->answer(kManifestUrl, {challenge(R"(Bearer realm="http://auth/t")"), challenge(R"(Bearer realm="http://auth/t")")});
  client_->answer("http://auth/t?scope=repository:team/feed:pull", {{200, {}, R"({"token":"t"})"}});
  const auto answer = get();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 401);
  EXPECT_EQ(answer->body, "denied");
  EXPECT_EQ(client_->requests().size(), 3u);
}

// Failures of the token request surface as errors: a transport failure's text, a body over 65536
// bytes, a duplicate field, a wrong field type, and a token answer that is not an object.
TEST_F(RegistryGetTest, FailuresOfTheRequestsAndTheTokenAnswer) {
  const struct {
    CannedResponse token;
    Error error;
  } cases[] = {
      {{.failure = "Could not resolve host: auth"}, Error::http("Could not resolve host: auth")},
      {{200, {}, std::string(65537, ' ')}, Error::http("body over 65536 bytes")},
      {{200, {}, R"({"token":"a","token":"b"})"}, Error::json("duplicate field `token`")},
      {{200, {}, R"({"token":5})"}, Error::json("invalid type: integer `5`, expected a string")},
      {{200, {}, R"("t")"}, Error::json("invalid type: string \"t\", expected struct Token")},
  };
  for (const auto& c : cases) {
    client_ = std::make_shared<FakeHttpClient>();
    feed_.client = client_;
    client_->answer(kManifestUrl, {challenge(R"(Bearer realm="http://auth/t")")});
    client_->answer("http://auth/t?scope=repository:team/feed:pull", {c.token});
    const auto answer = get();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.error);
  }
  // Failures of the registry request itself: a transport failure's text passes through and a body
  // over the 1000-byte default is refused, while a 404 is returned as an answer, not an error.
  client_->answer(kManifestUrl, {{.failure = "Connection refused"}});
  EXPECT_EQ(get().error(), Error::http("Connection refused"));
  client_->answer(kManifestUrl, {{200, {}, std::string(1001, 'x')}});
  EXPECT_EQ(get().error(), Error::http("body over 1000 bytes"));
  client_->answer(kManifestUrl, {{404, {}, "missing"}});
  EXPECT_EQ(get()->status, 404);
  EXPECT_EQ(get()->body, "missing");
}

}  // namespace
}  // namespace tavex::update
