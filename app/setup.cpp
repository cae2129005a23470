/*
 * Turns the hidden window into a running shell in a fixed order: the OS version gate, the data and
 * cache folders, the updater, the restore at launch, the state files, then Core and Shared. A
 * failing step returns its error and no later step runs, so Shared is registered only after every
 * state file has loaded. The restore at launch comes before any state file is read, so a relaunch
 * leaves those files untouched.
 */
#include "app/setup.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "app/app_config.hpp"
#include "core/shell/app_info.hpp"
#include "core/core.hpp"
#include "core/download/download.hpp"
#include "core/download/download_event.hpp"
#include "core/update/apply/restore_at_launch.hpp"
#include "core/update/bundle.hpp"
#include "core/update/release/version.hpp"
#include "core/update/update_download.hpp"
#include "core/update/update_state.hpp"

namespace tavex::app {
namespace {

// A folder the system could not name fails as an io error with "unknown path" rather than falling
// back to a default.
Result<std::filesystem::path> known_folder(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return fail(Error::io_message("unknown path"));
  return *folder;
}

// Creates the folder with its missing parents (mode 0777 less the umask); existing is fine.
Result<void> create_folder(const std::filesystem::path& folder) {
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  // The error code's numeric value becomes the io error.
  if (failure) return fail(Error::io(failure.value()));
  return {};
}

// The data folder keeps downloads.json with the page's request headers (sign-in tokens), and
// this system's home folders are readable by others: a data folder that the shell creates is
// the user's alone. Missing parents are made as usual; an existing folder keeps its mode.
Result<void> create_private_folder(const std::filesystem::path& folder) {
  TAVEX_CHECK(create_folder(folder.parent_path()));
  // Only the last folder gets mode 0700, less the umask. An existing folder is kept with its mode,
  // not changed.
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  const int failure = errno;
  std::error_code ignored;
  // An existing directory is accepted. An existing non-directory is reported as ENOTDIR instead of
  // EEXIST, and any other mkdir errno passes through.
  if (failure == EEXIST && std::filesystem::is_directory(folder, ignored)) return {};
  return fail(Error::io(failure == EEXIST ? ENOTDIR : failure));
}

}  // namespace

std::string version_gate_text(std::string_view os_version) {
  return fmt::format("{} needs macOS {} or newer (this Mac runs {}).", kProductName, kMinimumMacos, os_version);
}

Result<SetupEnd> setup(AppHandle& app, bool smoke, const SetupEnvironment& environment) {
  // A compare below 0 means the system is older than the minimum; an unknown version skips the
  // gate.
  if (environment.os_version && update::compare_versions(*environment.os_version, kMinimumMacos) < 0) {
    app.host().message_dialog(kProductName, version_gate_text(*environment.os_version));
    return SetupEnd::RefusedByVersionGate;
  }
  TAVEX_TRY(const std::filesystem::path data_folder, known_folder(environment.data_folder));
  TAVEX_TRY(const std::filesystem::path cache_folder, known_folder(environment.cache_folder));
  TAVEX_CHECK(create_private_folder(data_folder));
  // AppInfo is built once the data folder exists. It is assigned to the updater below and then
  // moved into Core.
  AppInfo app_info = make_app_info(kShellVersion, data_folder);

  auto updater = std::make_shared<Updater>();
  updater->bundle = update::bundle_of(environment.executable);
  updater->feed = update::make_feed_config(environment.feed_text, environment.signing_key_text, environment.make_http_client);
  *updater->state.lock() = update::load_state(data_folder);
  updater->client = environment.make_http_client(update::kUpdateFileClientSettings);
  updater->signing_key = environment.signing_key_text;
  updater->app_info = app_info;
  updater->updates_folder = cache_folder / "updates";
  updater->read_os_version = environment.read_os_version;

  // restore_at_launch may call before_relaunch to release the instance before it starts the
  // previous version.
  const apply::RestoreEnd restored = apply::restore_at_launch({
      .bundle = updater->bundle,
      .data_folder = data_folder,
      .version = updater->app_info.version,
      .supervisor_variable = environment.supervisor_variable,
      .before_relaunch = [&app] { app.host().release_instance(); },
  });
  // On a relaunch, the exit is requested and setup stops before Shared is managed or the window is
  // shown.
  if (restored == apply::RestoreEnd::Relaunched) {
    app.host().request_exit(0);
    return SetupEnd::Relaunched;
  }

  platform::Host& host = app.host();
  // The sink holds the host by reference and emits each download event through
  // download::emit_event.
  DownloadEventSink download_sink = [&host](const DownloadEvent& event) { download::emit_event(host, event); };

  const std::filesystem::path downloads = data_folder / "downloads";
  TAVEX_CHECK(create_folder(downloads));
  const std::filesystem::path locations_file = data_folder / "locations.json";
  // Each state file is loaded in turn; a failure to load any of them ends setup with that error.
  TAVEX_TRY(std::vector<Volume> volumes, locations::load_volumes(locations_file));
  const std::filesystem::path servers_file = data_folder / "servers.json";
  TAVEX_TRY(std::vector<Server> saved_servers, servers::load_servers(servers_file));
  const std::filesystem::path downloads_file = data_folder / "downloads.json";
  TAVEX_TRY(std::vector<DownloadJob> jobs, download::load_jobs(downloads_file));
  std::shared_ptr<platform::HttpClient> download_client = environment.make_http_client(download::kClientSettings);

  auto core = std::make_shared<Core>(std::move(app_info), LocationStore{downloads, locations_file, std::move(volumes)},
                                     environment.asset_scope,
                                     ServerList{servers_file, std::move(saved_servers)}, downloads_file, std::move(jobs),
                                     std::move(download_sink), std::move(download_client), environment.secret_store);
  // Runs once Core holds the location store, before Shared is registered.
  core->locations->grant_storage_folders();

  auto shared = std::make_shared<Shared>();
  shared->core = std::move(core);
  shared->updater = std::move(updater);
  shared->smoke = smoke;
  // Shared is handed to the app only after Core and the updater are complete, so handlers never
  // see part of it.
  app.manage(std::move(shared));

  app.host().show_window();
  // The watchdog starts last, and only in smoke mode when one was supplied.
  if (smoke && environment.start_smoke_watchdog) environment.start_smoke_watchdog();
  return SetupEnd::Running;
}

}  // namespace tavex::app
