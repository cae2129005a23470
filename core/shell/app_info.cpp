/*
 * Builds the shell's identity record from its version text and data folder, serialises that record
 * as compact JSON, and turns the system's raw OS version answer into text.
 */
#include "core/shell/app_info.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "core/update/release/version.hpp"
#include "core/text/utf8.hpp"

namespace tavex {

std::string build_hash(std::string_view version) {
  // FNV-1a: each byte is xored into the hash, which is then multiplied by the prime modulo 2^32.
  // The empty text therefore gives 811c9dc5.
  uint32_t hash = 0x811C9DC5u;
  for (const char c : version) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x01000193u;
  }
  return fmt::format("{:08x}", hash);
}

AppInfo make_app_info(std::string_view version, const std::filesystem::path& data_dir) {
  AppInfo info;
  info.version = version;
  info.release = update::normalize_version(version);
  info.build = build_hash(version);
  // An empty release, which also marks a development build below, is written as 0.0.0 in the
  // client text.
  info.client = fmt::format("macos/{}+{}", info.release.empty() ? "0.0.0" : info.release, info.build);
  info.deployment_target = kMinimumMacos;
  info.data_dir = data_dir;
  // Any release holding "-rc." is on the beta channel; every other release, the empty one
  // included, is stable.
  info.channel = info.release.find("-rc.") != std::string::npos ? "beta" : "stable";
  info.dev = info.release.empty();
  info.platform = kPlatformKey;
  return info;
}

Result<std::string> app_info_json(const AppInfo& info) {
  json::Ordered out;
  out["version"] = info.version;
  out["release"] = info.release;
  out["build"] = info.build;
  out["client"] = info.client;
  out["deployment_target"] = info.deployment_target;
  out["data_dir"] = info.data_dir.native();
  out["channel"] = info.channel;
  out["dev"] = info.dev;
  out["platform"] = info.platform;
  return json::dump_compact(out);
}

namespace app_info {

std::optional<std::string> os_version_from_raw(std::string_view buffer, size_t reported_length) {
  if (reported_length == 0) return std::nullopt;
  // substr clamps a reported length that runs past the buffer. Trailing NULs are dropped, so
  // "15.1" plus one NUL with length 5 gives "15.1".
  std::string text = utf8::lossy(buffer.substr(0, reported_length));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

}  // namespace app_info
}  // namespace tavex
