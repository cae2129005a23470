#pragma once
// One request to the release feed's registry (OCI distribution API) with the anonymous answer
// to at most one bearer challenge; no credentials are ever sent. Pure functions of their inputs
// and the network; any thread may call them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/update/feed/feed_config.hpp"
#include "platform/http_client.hpp"

namespace tavex::update {

struct RegistryAnswer {
  uint16_t status = 0;
  std::string body;  // bytes
};

// A "Bearer" challenge of a WWW-Authenticate value: the last realm, and the service and scope
// pieces in the order met (repeats kept).
struct BearerChallenge {
  std::optional<std::string> realm;
  std::vector<std::pair<std::string, std::string>> parameters;
};

// nullopt unless the value begins with "Bearer " or "bearer " and holds only visible ASCII and
// tabs. Pieces are split at ",", names and values trimmed, double quotes around values removed.
std::optional<BearerChallenge> parse_bearer_challenge(std::string_view header_value);

// GET "{scheme}://{host}/v2/{repository}/{path}" with "Accept: {accept}". A 401 is answered
// once: with a token from the challenge's realm the request is repeated with it; without one
// the answer is 401 with an empty body. Http when no response arrives (the client's text);
// bodies over `limit` as read_body_limited says; a malformed token answer is Json.
Result<RegistryAnswer> registry_get(const FeedConfig& feed, std::string_view path, std::string_view accept, size_t limit);

// The whole body, at most `limit` bytes: Http with the client's text when a read fails, and
// Http "body over {limit} bytes" when more arrives.
Result<std::string> read_body_limited(platform::HttpBody& body, size_t limit);

}  // namespace tavex::update
