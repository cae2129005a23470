/*
 * Tests make_feed_config, which splits a feed text into host, repository and scheme and builds one
 * HTTP client through the given factory. Made counts factory calls and keeps the settings passed
 * in. This shows that a usable feed and key make exactly one client, with a 20 s connect and 60 s
 * head timeout, while refused texts make none.
 */
#include "core/update/feed/feed_config.hpp"

#include <gtest/gtest.h>

#include "core/update/release_settings.hpp"
#include "tests/support/fake_http_client.hpp"

namespace tavex::update {
namespace {

// Records how often the client factory ran and with which settings.
struct Made {
  int calls = 0;
  std::optional<platform::HttpClientSettings> settings;
};

std::optional<FeedConfig> make(std::string_view feed, std::string_view key, Made& made) {
  return make_feed_config(feed, key, [&](const platform::HttpClientSettings& settings) {
    ++made.calls;
    made.settings = settings;
    return std::make_shared<test_support::FakeHttpClient>();
  });
}

TEST(FeedConfigTest, SplitsHostAndRepositoryAndChoosesTheScheme) {
  const struct {
    std::string_view text, host, repository, scheme;
  } cases[] = {
      {"host:5000/team/feed", "host:5000", "team/feed", "https"},
      {" \u00a0registry.example/feed///\n", "registry.example", "feed", "https"},
      {"localhost:5000/feed", "localhost:5000", "feed", "http"},
      {"127.0.0.1:5000/feed", "127.0.0.1:5000", "feed", "http"},
      {"localhost/feed", "localhost", "feed", "http"},
      {"localhostx/feed", "localhostx", "feed", "https"},
      {"127.0.0.10:5000/feed", "127.0.0.10:5000", "feed", "https"},
  };
  for (const auto& c : cases) {
    Made made;
    const auto config = make(c.text, "key", made);
    ASSERT_TRUE(config.has_value()) << c.text;
    EXPECT_EQ(config->host, c.host);
    EXPECT_EQ(config->repository, c.repository);
    EXPECT_EQ(config->scheme, c.scheme);
    EXPECT_EQ(made.calls, 1);
    EXPECT_EQ(made.settings->connect_timeout, std::chrono::seconds(20));
    EXPECT_EQ(made.settings->head_timeout, std::chrono::seconds(60));
  }
}

// Blank feeds or keys, a missing host or repository, a scheme, a user part and a tag are all
// refused before the factory is called.
TEST(FeedConfigTest, UnusableTextsGiveNoFeedAndNoClient) {
  const struct {
    std::string_view feed, key;
  } cases[] = {
      {"", "key"}, {" \t\n", "key"}, {"host/feed", ""}, {"host/feed", " \n "}, {"hostonly", "key"},
      {"https://host/feed", "key"}, {"user@host/feed", "key"}, {"host/feed:tag", "key"}, {"/feed", "key"},
      {"host/", "key"},
  };
  for (const auto& c : cases) {
    Made made;
    EXPECT_FALSE(make(c.feed, c.key, made).has_value()) << c.feed;
    EXPECT_EQ(made.calls, 0);
  }
}

// The built-in feed text and signing key pass the same checks.
TEST(FeedConfigTest, BuiltInSettingsMakeAFeed) {
  Made made;
  EXPECT_TRUE(make(kBuiltInFeed, kBuiltInSigningKey, made).has_value());
}

}  // namespace
}  // namespace tavex::update
