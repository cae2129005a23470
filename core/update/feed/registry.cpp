/*
 * Fetches one path from an OCI registry. registry_get sends the GET, and on its first 401 hands
 * the WWW-Authenticate value to answer_challenge. That function parses it with
 * parse_bearer_challenge, asks the realm for an anonymous pull token and reads the token with
 * read_token, after which the request is repeated once with that token. Every body, the token
 * answer's included, is read through read_body_limited, so none grows past its cap.
 */
#include "core/update/feed/registry.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/json_record.hpp"
#include "core/text/ascii.hpp"
#include "core/text/split.hpp"
#include "core/text/white_space.hpp"

namespace tavex::update {
namespace {

// Cap in bytes on a token answer's body.
constexpr size_t kTokenLimit = 65536;

// Strips every leading and trailing double quote from a challenge value.
std::string_view trim_quotes(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

// The token of the JSON answer: "token" when not empty, else "access_token"; "" when neither.
Result<std::string> read_token(std::string_view body) {
  TAVEX_TRY(const json::Value value, json::parse(body));
  TAVEX_TRY(const json::Record record, json::Record::open(value, "struct Token", {"token", "access_token"}));
  std::string chosen;
  // Both fields must be text when present, even after the first gave a token; an empty "token"
  // falls through to "access_token".
  for (const std::string_view field : {"token", "access_token"}) {
    const json::Value* member = record.find(field);
    if (member == nullptr) continue;
    TAVEX_TRY(std::string text, json::as_text(*member));
    if (chosen.empty()) chosen = std::move(text);
  }
  return chosen;
}

// The token that answers the challenge of a 401, or "" when there is none.
Result<std::string> answer_challenge(const FeedConfig& feed, std::string_view www_authenticate) {
  const auto challenge = parse_bearer_challenge(www_authenticate);
  if (!challenge || !challenge->realm) return std::string();
  const std::string& realm = *challenge->realm;
  // The token request goes only to an https realm, or to an http one when the feed itself uses
  // http.
  if (!realm.starts_with("https://") && !(feed.scheme == "http" && realm.starts_with("http://"))) return std::string();
  platform::HttpRequest request{.url = realm, .query = challenge->parameters};
  const bool has_scope = std::any_of(request.query.begin(), request.query.end(),
                                     [](const auto& parameter) { return parameter.first == "scope"; });
  // Without a scope in the challenge, pull access to the feed's repository is asked for, e.g.
  // "repository:team/app:pull".
  if (!has_scope) request.query.emplace_back("scope", fmt::format("repository:{}:pull", feed.repository));
  auto response = feed.client->get(request);
  if (!response) return fail(std::move(response).error());
  // A refused token request yields no token, which registry_get turns into a 401 answer.
  if (response->status != 200) return std::string();
  TAVEX_TRY(const std::string body, read_body_limited(*response->body, kTokenLimit));
  return read_token(body);
}

}  // namespace

std::optional<BearerChallenge> parse_bearer_challenge(std::string_view value) {
  if (!is_header_text(value)) return std::nullopt;
  if (!value.starts_with("Bearer ") && !value.starts_with("bearer ")) return std::nullopt;
  // 7 is the length of both "Bearer " and "bearer ".
  value.remove_prefix(7);
  BearerChallenge challenge;
  for (const std::string_view parameter : split(value, ',')) {
    const std::string_view piece = trim_white_space(parameter);
    // Pieces without "=" and names other than realm, service and scope are dropped; a later realm
    // replaces an earlier one.
    if (const size_t equals = piece.find('='); equals != std::string_view::npos) {
      const std::string_view name = trim_white_space(piece.substr(0, equals));
      const std::string_view text = trim_quotes(trim_white_space(piece.substr(equals + 1)));
      if (name == "realm") {
        challenge.realm = std::string(text);
      } else if (name == "service" || name == "scope") {
        challenge.parameters.emplace_back(name, text);
      }
    }
  }
  return challenge;
}

Result<RegistryAnswer> registry_get(const FeedConfig& feed, std::string_view path, std::string_view accept, size_t limit) {
  const std::string url = fmt::format("{}://{}/v2/{}/{}", feed.scheme, feed.host, feed.repository, path);
  std::string token;
  bool retried = false;
  while (true) {
    platform::HttpRequest request{.url = url, .headers = {{"Accept", std::string(accept)}}};
    if (!token.empty()) request.headers.push_back({"Authorization", fmt::format("Bearer {}", token)});
    auto response = feed.client->get(request);
    if (!response) return fail(std::move(response).error());
    // Only the first 401 triggers a challenge; a 401 after the token was sent falls through and is
    // returned with its body.
    if (response->status == 401 && !retried) {
      retried = true;
      const platform::HttpHeader* header = response->header("WWW-Authenticate");
      const std::string challenge = header != nullptr ? header->value : std::string();
      // The 401's body is never read; its connection goes before the token request.
      response->body.reset();
      TAVEX_TRY(token, answer_challenge(feed, challenge));
      if (token.empty()) return RegistryAnswer{401, {}};
      continue;
    }
    TAVEX_TRY(std::string body, read_body_limited(*response->body, limit));
    return RegistryAnswer{response->status, std::move(body)};
  }
}

Result<std::string> read_body_limited(platform::HttpBody& body, size_t limit) {
  std::string out;
  std::vector<std::byte> buffer(platform::HttpBody::kBlockSize);
  while (out.size() <= limit) {
    // Asks for at most one byte past the limit, so an over-long body is caught without holding
    // more. With limit 10, reading stops at 11 bytes and fails; exactly 10 bytes followed by a
    // zero-length read returns them.
    const size_t want = std::min(buffer.size(), limit + 1 - out.size());
    auto n = body.read(std::span(buffer.data(), want));
    if (!n) return fail(std::move(n).error());
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  return fail(Error::http(fmt::format("body over {} bytes", limit)));
}

}  // namespace tavex::update
