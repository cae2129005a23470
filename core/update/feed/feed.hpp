#pragma once
// The fetch of the release feed: the manifest tagged "native", then each of its layers, whose
// tar archives together give the feed artifact's members. Runs on the caller's thread and
// shares nothing; it reads the FeedConfig only.

#include <optional>

#include "core/base/error.hpp"
#include "core/update/feed/feed_artifact.hpp"
#include "core/update/feed/feed_config.hpp"

namespace tavex::update {

// The feed tag's manifest and blob bounds.
inline constexpr size_t kFeedManifestLimit = 1048576;
inline constexpr size_t kFeedBlobLimit = 8388608;
// The most that one gzip layer may inflate to, eight times the blob bound: the layer's content
// is not trusted before the signature is checked, and a small blob can inflate without end.
inline constexpr size_t kFeedLayerInflatedLimit = 8 * kFeedBlobLimit;

// The members of the feed artifact, or nullopt when the registry answers the manifest or any
// blob with a status outside 200-299 (the feed is unavailable). Errors: those of
// registry_get; Json for a malformed manifest; Http for a manifest without layers or a layer
// digest that is not "sha256:"; Integrity when a blob's digest differs, and "layer {}
// inflates to more than {} bytes" when a gzip layer would pass kFeedLayerInflatedLimit; those
// of gunzip and add_archive_members.
Result<std::optional<FeedMembers>> fetch_feed(const FeedConfig& feed);

// The two members an update check needs, as their bytes.
struct SignedManifest {
  std::string manifest;   // "native-manifest.json"
  std::string signature;  // "native-manifest.json.sig"
};

// Signature "the feed tag has no {}" naming the first of the two that is missing.
Result<SignedManifest> take_signed_manifest(FeedMembers& members);

}  // namespace tavex::update
