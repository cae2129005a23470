#pragma once
// The self-update's context: the feed, the signing key, the shell's identity, where update files
// go, the running bundle, the update state and the client for update files. Built once by the
// setup step and reached through a shared reference; the fields are never reassigned, and what
// changes sits behind the lock "update state". Any thread may use it.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/named_lock.hpp"
#include "core/shell/app_info.hpp"
#include "core/update/feed/feed_config.hpp"
#include "core/update/update_state.hpp"
#include "platform/http_client.hpp"

namespace tavex {
namespace update {
// The system's product version, read anew at every call; nullopt when it cannot be read.
using OsVersionReader = std::function<std::optional<std::string>()>;
}  // namespace update

struct Updater {
  // Absent when the built-in feed setting is unusable.
  std::optional<update::FeedConfig> feed;
  // PEM text, read anew at every verification.
  std::string signing_key;
  // Its data folder holds update-state.json and native-manifest.json.
  AppInfo app_info;
  // The "updates" folder of the application cache folder.
  std::filesystem::path updates_folder;
  // Absent when the shell does not run from a bundle.
  std::optional<std::filesystem::path> bundle;
  NamedLock<update::State> state{"update state"};
  std::shared_ptr<platform::HttpClient> client;
  // How each check learns the system's version; absent, the version counts as unknown.
  update::OsVersionReader read_os_version;
  // Taken by an update download for its whole run, so that two never write one part file.
  std::mutex download_turn;
};

}  // namespace tavex
