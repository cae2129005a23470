#pragma once
// The release feed's settings: where the feed lives and the HTTP client that all its requests
// go through. Built once at start from the built-in feed and signing-key texts and never
// changed; any thread may read it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.hpp"

namespace tavex::update {

struct FeedConfig {
  std::string host;        // the registry host, possibly with ":" and a port
  std::string repository;  // the repository path; may contain "/"
  std::string scheme;      // "https", or "http" for a registry on the local machine
  std::shared_ptr<platform::HttpClient> client;
};

// The feed client: 20 s to connect, 60 s to the end of a response head.
inline constexpr platform::HttpClientSettings kFeedClientSettings{};

using HttpClientMaker = std::function<std::shared_ptr<platform::HttpClient>(const platform::HttpClientSettings&)>;

// The feed settings for these built-in texts, or nullopt when there is no feed: either text
// empty after trimming, or a feed text that is not "host/repository" (no "://", no "@", a ":"
// only before the first "/"). `make_client` is called only for usable settings.
std::optional<FeedConfig> make_feed_config(std::string_view feed_text, std::string_view signing_key_text,
                                           const HttpClientMaker& make_client);

}  // namespace tavex::update
