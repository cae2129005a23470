#pragma once
// The shell's identity as the page and the rest of the shell see it. Built once by the setup
// step and never changed afterwards, so any thread may read it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/json_record.hpp"

namespace tavex {

// The shell's built-in version, the same text as the configuration's (both come from the build).
// Defined alone in shell_version.cpp, which an executable may compile itself with a version of
// its own: the linker then takes that definition and never the library's.
extern const std::string_view kShellVersion;
// The oldest supported macOS: the deployment target and the start-up gate's minimum.
inline constexpr std::string_view kMinimumMacos = "15.0";
// This shell's platform key, also the key of its files in the release manifest.
inline constexpr std::string_view kPlatformKey = "macos-arm64";

struct AppInfo {
  std::string version;
  std::string release;
  std::string build;
  std::string client;
  std::string deployment_target;
  std::filesystem::path data_dir;
  std::string channel;
  bool dev = false;
  std::string platform;
};

// Eight lower-case hex digits of the FNV-1a 32-bit hash of the text's bytes.
std::string build_hash(std::string_view version);

AppInfo make_app_info(std::string_view version, const std::filesystem::path& data_dir);

// The answer of `app_info`: the nine keys in order; json when the data folder is not UTF-8.
Result<std::string> app_info_json(const AppInfo& info);

namespace app_info {

// The product version from the system's raw answer: the reported bytes read as lossy UTF-8 with
// the NUL characters at the end removed; nullopt when nothing was reported.
std::optional<std::string> os_version_from_raw(std::string_view buffer, size_t reported_length);

}  // namespace app_info
}  // namespace tavex
