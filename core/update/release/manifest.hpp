#pragma once
// The native manifest: the signed list of releases and their files per platform, its strict
// reading, and the rules it must meet before an update check trusts it. Pure functions.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace tavex::manifest {

struct Asset {
  std::string asset;  // the file's name
  std::string url;
  uint64_t size = 0;
  std::string sha256;  // 64 hexadecimal digits, either case
};

struct Platform {
  std::optional<std::string> min_os;
  std::optional<uint32_t> min_sdk;
  Asset install;
  std::optional<Asset> update;
};

struct Release {
  std::string version;
  std::string channel;
  std::string published;
  std::optional<std::string> min_from_version;
  // Ordered by key in byte order, which decides the first fault reported.
  std::map<std::string, Platform> platforms;
};

struct Manifest {
  uint32_t schema = 0;
  std::string published;
  std::vector<Release> releases;
};

// Reads the member's bytes by the strict record rules (records also as arrays; unknown keys
// skipped; a repeated platform key keeps the later entry). Json with the reader's message.
Result<Manifest> parse_manifest(std::string_view bytes);

// The validity rules in order: schema 1, a published time, then per release its version and,
// per platform key in byte order, install before update: the sha256 and then the https URL.
// Signature with the first broken rule's text.
Result<void> validate(const Manifest& manifest);

}  // namespace tavex::manifest
