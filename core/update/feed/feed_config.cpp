/*
 * Turns the built-in feed and signing-key texts into the feed's settings. The feed text is trimmed
 * and stripped of trailing slashes, then split at its first "/" into host and repository, so
 * "host:5000/team/app" gives host "host:5000" and repository "team/app". Only a local host gets
 * "http", and the client maker runs last, once every check has passed.
 */
#include "core/update/feed/feed_config.hpp"

#include "core/text/white_space.hpp"

namespace tavex::update {
namespace {

bool is_local(std::string_view host) {
  for (const std::string_view name : {"localhost", "127.0.0.1"}) {
    if (host == name) return true;
    if (host.starts_with(name) && host.size() > name.size() && host[name.size()] == ':') return true;
  }
  return false;
}

}  // namespace

std::optional<FeedConfig> make_feed_config(std::string_view feed_text, std::string_view signing_key_text,
                                           const HttpClientMaker& make_client) {
  std::string_view feed = trim_white_space(feed_text);
  if (feed.empty() || trim_white_space(signing_key_text).empty()) return std::nullopt;
  while (feed.ends_with('/')) feed.remove_suffix(1);
  const size_t slash = feed.find('/');
  const size_t colon = feed.find(':');
  if (feed.find("://") != std::string_view::npos || feed.find('@') != std::string_view::npos) return std::nullopt;
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == feed.size()) return std::nullopt;
  if (colon != std::string_view::npos && colon > slash) return std::nullopt;
  FeedConfig config;
  config.host = feed.substr(0, slash);
  config.repository = feed.substr(slash + 1);
  config.scheme = is_local(config.host) ? "http" : "https";
  config.client = make_client(kFeedClientSettings);
  return config;
}

}  // namespace tavex::update
