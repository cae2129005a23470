#pragma once
// The setup step: turns the freshly built application, whose window "main" exists hidden, into a
// running shell. It runs once on the main thread before any other handler: the version gate,
// the folders, AppInfo, the state files, Core and Shared, and then shows the window.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "core/base/error.hpp"
#include "core/update/feed/feed_config.hpp"
#include "core/update/updater.hpp"
#include "core/web/asset_scope.hpp"
#include "platform/secret_store.hpp"

namespace tavex::app {

// What the setup step takes from the system and the entry.
struct SetupEnvironment {
  // The system's product version; nullopt when unknown (the gate then lets the start go on).
  std::optional<std::string> os_version;
  // The application data and cache folders; nullopt when no home folder is known.
  std::optional<std::filesystem::path> data_folder;
  std::optional<std::filesystem::path> cache_folder;
  // Makes the HTTP clients (downloads, feed, update files) with their time-outs.
  update::HttpClientMaker make_http_client;
  // The scope that the window's asset scheme and the media broker serve; the storage locations
  // grant and forbid their folders in it.
  std::shared_ptr<AssetScope> asset_scope;
  // The store of the page's secrets, held by Core.
  std::shared_ptr<platform::SecretStore> secret_store;
  // Starts the smoke watchdog; called last, in smoke mode only.
  std::function<void()> start_smoke_watchdog;
  // The running executable's path as the system reports it; nullopt when it cannot be read.
  std::optional<std::filesystem::path> executable;
  // The system's product version read anew, for each update check.
  update::OsVersionReader read_os_version;
  // The built-in feed text and signing-key text of this build.
  std::string_view feed_text;
  std::string_view signing_key_text;
  // The value of TAVEX_SUPERVISOR_PID; nullopt when it is not set.
  std::optional<std::string> supervisor_variable;
};

enum class SetupEnd {
  // Shared is registered and the window is shown.
  Running,
  // The system is older than the minimum: the dialog was dismissed; the caller exits with 1.
  RefusedByVersionGate,
  // The restore at launch put the previous version back and started it; the exit with 0 has
  // been requested, Shared is not registered and the window stays hidden.
  Relaunched,
};

// "Tavex needs macOS {} or newer (this Mac runs {})." with the minimum and the version read.
std::string version_gate_text(std::string_view os_version);

// The setup step. An error is the start's end: "Failed to setup app: {}" with its display text.
Result<SetupEnd> setup(AppHandle& app, bool smoke, const SetupEnvironment& environment);

}  // namespace tavex::app
