#pragma once
// The saved servers' URL rules: the origin of a URL, and the check that a URL may be fetched
// (https, or http to a loopback host in a development build, and one of the saved origins).
//
// Threads: the rules are pure text functions; check_url takes "origins" for reading only, so
// any thread may call it while the server list rewrites the origins under "servers".

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/named_lock.hpp"

namespace tavex {

// The saved servers' origins, one per saved server in list order, duplicates kept. Held by the
// server list (which rewrites it) and by the download engine (which reads it).
using OriginList = NamedRwLock<std::vector<std::string>>;

namespace servers {

// Lower-cased scheme, "://" and lower-cased authority, with ":80" (http) or ":443" (https)
// dropped unless it follows a bracketed IPv6 host; nullopt when the text has no "://", an
// empty or non-scheme text before it, an empty authority, or an authority holding '@'.
std::optional<std::string> origin_of(std::string_view url);

// Refused "not a URL: {}", "only https URLs are fetched: {}" or "URL outside the saved
// servers: {}", each naming the URL as given; success when the origin is in `origins`.
Result<void> check_url(const std::shared_ptr<OriginList>& origins, bool dev, std::string_view url);

}  // namespace servers
}  // namespace tavex
