/*
 * Fetches the "native" manifest from the registry, then each layer blob in order. Each blob's
 * sha256 digest is checked, gzip blobs are inflated within a bound, and every tar's members go
 * into one FeedMembers map. take_signed_manifest then moves the two needed members out of that
 * map. Any answer outside 200-299 means the feed is unavailable, while malformed or mismatched
 * content is an error.
 */
#include "core/update/feed/feed.hpp"

#include <fmt/format.h>

#include "core/files/sha256.hpp"
#include "core/update/feed/gzip.hpp"
#include "core/update/feed/oci_manifest.hpp"
#include "core/update/feed/registry.hpp"

namespace tavex::update {
namespace {

constexpr std::string_view kTag = "native";
// This text is sent as the accepted types for the manifest request, naming both the OCI and the
// Docker v2 manifest formats.
constexpr std::string_view kManifestTypes =
    "application/vnd.oci.image.manifest.v1+json, application/vnd.docker.distribution.manifest.v2+json";

bool success(uint16_t status) { return status >= 200 && status <= 299; }

}  // namespace

Result<std::optional<FeedMembers>> fetch_feed(const FeedConfig& feed) {
  TAVEX_TRY(const RegistryAnswer manifest, registry_get(feed, fmt::format("manifests/{}", kTag), kManifestTypes, kFeedManifestLimit));
  // A status outside 2xx is an empty answer, not an error: the feed is unavailable.
  if (!success(manifest.status)) return std::optional<FeedMembers>();
  TAVEX_TRY(const std::vector<manifest::Layer> layers, manifest::read_layers(manifest.body));
  if (layers.empty()) return fail(Error::http(fmt::format("{}/{}:{} has no layer", feed.host, feed.repository, kTag)));
  FeedMembers members;
  for (const manifest::Layer& layer : layers) {
    if (!layer.digest.starts_with("sha256:"))
      return fail(Error::http(fmt::format("layer digest {} is not sha256", layer.digest)));
    TAVEX_TRY(const RegistryAnswer blob, registry_get(feed, fmt::format("blobs/{}", layer.digest), "*/*", kFeedBlobLimit));
    // One unavailable blob discards the members gathered from earlier layers.
    if (!success(blob.status)) return std::optional<FeedMembers>();
    // The digest is computed over the bytes as received, before any inflation, and compared as
    // exact text.
    const std::string computed = "sha256:" + hex_digest(sha256(blob.body));
    if (computed != layer.digest) return fail(Error::integrity(fmt::format("layer {}: digest {}", layer.digest, computed)));
    if (is_gzip(layer.media_type, blob.body)) {
      // gunzip answers nullopt when the output would pass the limit; its own errors pass up
      // through TAVEX_TRY.
      TAVEX_TRY(const std::optional<std::string> tar, gunzip(blob.body, kFeedLayerInflatedLimit));
      if (!tar) {
        return fail(Error::integrity(
            fmt::format("layer {} inflates to more than {} bytes", layer.digest, kFeedLayerInflatedLimit)));
      }
      // Every layer's members go into the same map, in the manifest's layer order.
      TAVEX_CHECK(add_archive_members(*tar, members));
    } else {
      TAVEX_CHECK(add_archive_members(blob.body, members));
    }
  }
  return std::optional<FeedMembers>(std::move(members));
}

Result<SignedManifest> take_signed_manifest(FeedMembers& members) {
  SignedManifest out;
  // Each pair holds a member name and a pointer to the field of out that receives its bytes.
  for (auto [name, bytes] : {std::pair{"native-manifest.json", &out.manifest}, std::pair{"native-manifest.json.sig", &out.signature}}) {
    auto found = members.find(name);
    if (found == members.end()) return fail(Error::signature(fmt::format("the feed tag has no {}", name)));
    *bytes = std::move(found->second);
  }
  return out;
}

}  // namespace tavex::update
