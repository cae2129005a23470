/*
 * Reads the native manifest JSON into Manifest, Release, Platform and Asset records and then
 * checks it. parse_manifest enforces only the shape, with read_release, read_platform and
 * read_asset each opening their record by a named field list. validate applies the content rules
 * afterwards, so a caller runs parse_manifest first and then validate on its result. A shape error
 * comes back as the JSON reader's error, and a broken rule as Signature.
 */
#include "core/update/release/manifest.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/json_record.hpp"
#include "core/update/release/rfc3339.hpp"
#include "core/update/release/version.hpp"

namespace tavex::manifest {
namespace {

using json::Record;
using json::Value;

// An absent or null field reads as no number; any other value must be a u32.
Result<std::optional<uint32_t>> optional_u32(const Record& record, std::string_view field) {
  const Value* value = record.find(field);
  if (value == nullptr || value->is_null()) return std::optional<uint32_t>();
  TAVEX_TRY(const uint32_t number, json::as_u32(*value));
  return number;
}

Result<Asset> read_asset(const Value& value) {
  TAVEX_TRY(const Record record, Record::open(value, "struct Asset", {"asset", "url", "size", "sha256"}));
  Asset asset;
  TAVEX_TRY(asset.asset, record.text("asset"));
  TAVEX_TRY(asset.url, record.text("url"));
  TAVEX_TRY(asset.size, record.u64("size"));
  TAVEX_TRY(asset.sha256, record.text("sha256"));
  return asset;
}

Result<Platform> read_platform(const Value& value) {
  TAVEX_TRY(const Record record, Record::open(value, "struct Platform", {"min_os", "min_sdk", "install", "update"}));
  Platform platform;
  TAVEX_TRY(platform.min_os, record.optional_text("min_os"));
  TAVEX_TRY(platform.min_sdk, optional_u32(record, "min_sdk"));
  TAVEX_TRY(const Value* install, record.required("install"));
  TAVEX_TRY(platform.install, read_asset(*install));
  // update may be absent or null; only another value is read as an asset.
  if (const Value* update = record.find("update"); update != nullptr && !update->is_null()) {
    TAVEX_TRY(platform.update, read_asset(*update));
  }
  return platform;
}

Result<Release> read_release(const Value& value) {
  TAVEX_TRY(const Record record,
            Record::open(value, "struct Release", {"version", "channel", "published", "min_from_version", "platforms"}));
  Release release;
  TAVEX_TRY(release.version, record.text("version"));
  TAVEX_TRY(release.channel, record.text("channel"));
  TAVEX_TRY(release.published, record.text("published"));
  TAVEX_TRY(release.min_from_version, record.optional_text("min_from_version"));
  TAVEX_TRY(const Value* platforms, record.required("platforms"));
  // platforms must be a JSON object whose keys are the platform keys.
  if (platforms->kind != Value::Kind::Object) return fail(json::invalid_type(*platforms, "a map"));
  for (const auto& [key, entry] : platforms->members) {
    TAVEX_TRY(Platform platform, read_platform(entry));
    // insert_or_assign lets a repeated platform key keep its later entry.
    release.platforms.insert_or_assign(key, std::move(platform));
  }
  return release;
}

bool is_hex_digest(std::string_view text) {
  // Exactly 64 hexadecimal digits, the length of a SHA-256 digest in hex; either letter case
  // passes.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

Result<void> check_asset(const Release& release, const std::string& key, const Asset& asset) {
  // The digest is checked before the URL, so an asset with both wrong reports only its sha256.
  if (!is_hex_digest(asset.sha256))
    return fail(Error::signature(fmt::format("{}/{}: {} has no sha256", release.version, key, asset.asset)));
  if (!asset.url.starts_with("https://"))
    return fail(Error::signature(fmt::format("{}/{}: {} is not an https URL", release.version, key, asset.url)));
  return {};
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view bytes) {
  TAVEX_TRY(const Value value, json::parse(bytes));
  TAVEX_TRY(const Record record, Record::open(value, "struct Manifest", {"schema", "published", "releases"}));
  Manifest manifest;
  TAVEX_TRY(const Value* schema, record.required("schema"));
  TAVEX_TRY(manifest.schema, json::as_u32(*schema));
  TAVEX_TRY(manifest.published, record.text("published"));
  TAVEX_TRY(const Value* releases, record.required("releases"));
  if (releases->kind != Value::Kind::Array) return fail(json::invalid_type(*releases, "a sequence"));
  for (const Value& item : releases->items) {
    TAVEX_TRY(Release release, read_release(item));
    manifest.releases.push_back(std::move(release));
  }
  return manifest;
}

Result<void> validate(const Manifest& manifest) {
  if (manifest.schema != 1) return fail(Error::signature(fmt::format("native manifest schema {} is not 1", manifest.schema)));
  // parse_rfc3339 yields nullopt for text that is not a time with a zone, so an empty published
  // fails here.
  if (!parse_rfc3339(manifest.published))
    return fail(Error::signature(fmt::format("native manifest published {} is not a time", manifest.published)));
  for (const Release& release : manifest.releases) {
    // A version that normalizes to empty text is refused.
    if (update::normalize_version(release.version).empty())
      return fail(Error::signature(fmt::format("native manifest names a version that is no release: {}", release.version)));
    for (const auto& [key, platform] : release.platforms) {
      TAVEX_CHECK(check_asset(release, key, platform.install));
      // The update asset is checked only when present, and always after install.
      if (platform.update) TAVEX_CHECK(check_asset(release, key, *platform.update));
    }
  }
  return {};
}

}  // namespace tavex::manifest
