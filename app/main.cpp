// The process entry: reads the smoke switch, creates the built-in application context on a
// thread with an 8 MiB stack, builds the GTK shell with the shell's handlers and runs its event
// loop on the main thread until the application ends.

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app_config.hpp"
#include "app/app_handle.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/return_link_event.hpp"
#include "app/setup.hpp"
#include "app/smoke_mode.hpp"
#include "app/task_runtime.hpp"
#include "app/window_events.hpp"
#include "core/base/child_process.hpp"
#include "core/base/error.hpp"
#include "core/base/fatal.hpp"
#include "core/update/apply/bundle_launch.hpp"
#include "platform/linux/asset_broker.hpp"
#include "platform/linux/curl_http_client.hpp"
#include "platform/linux/gtk/gtk_shell.hpp"
#include "platform/linux/libsecret_store.hpp"
#include "platform/os.hpp"

// Generated for each executable with its own release feed and signing key.
#include "core/update/release_settings.hpp"

namespace {

using tavex::Result;
using tavex::platform::gtk::ShellSettings;

constexpr size_t kContextStack = 8 * 1024 * 1024;

// Creates the application context on its own thread with the large stack and waits for it.
Result<ShellSettings> create_context() {
  struct Work {
    std::optional<Result<ShellSettings>> context;
  } work;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<Work*>(data)->context = tavex::app::application_context();
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attributes);
  if (started != 0) tavex::fatal(fmt::format("unable to create thread with 8MiB stack: {}", tavex::os_error_text(started)));
  pthread_join(thread, nullptr);
  return std::move(*work.context);
}

// The web view's media pipeline runs in child processes, which find the asset element beside
// the executable and reach the asset scope through the broker; without it, stored media cannot
// play but everything else works, so a failure is reported and the start goes on.
std::unique_ptr<tavex::platform::AssetBroker> start_asset_broker(std::shared_ptr<const tavex::AssetScope> scope) {
  auto broker = tavex::platform::AssetBroker::start(std::move(scope));
  if (!broker) {
    std::fputs(fmt::format("asset broker: {}\n", broker.error().text()).c_str(), stderr);
    return nullptr;
  }
  const auto executable = tavex::platform::executable_path();
  (*broker)->export_to_children(executable ? executable->parent_path() / "gst-plugins" : "gst-plugins");
  return std::move(*broker);
}

std::optional<std::string> supervisor_variable() {
  const char* value = std::getenv(std::string(tavex::apply::kSupervisorVariable).c_str());
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The real system's environment: the platform's folders and version, the curl client, the
// asset scope, the Secret Service and the real watchdog.
tavex::app::SetupEnvironment system_environment(std::shared_ptr<tavex::AssetScope> asset_scope) {
  namespace platform = tavex::platform;
  return {
      .os_version = platform::os_product_version(),
      .data_folder = platform::app_data_folder(tavex::app::kIdentifier),
      .cache_folder = platform::app_cache_folder(tavex::app::kIdentifier),
      .make_http_client = [](const platform::HttpClientSettings& settings) -> std::shared_ptr<platform::HttpClient> {
        return std::make_shared<platform::CurlHttpClient>(settings);
      },
      .asset_scope = std::move(asset_scope),
      .secret_store = std::make_shared<platform::LibsecretStore>(),
      .start_smoke_watchdog = tavex::app::start_smoke_watchdog,
      .executable = platform::executable_path(),
      .read_os_version = platform::os_product_version,
      .feed_text = tavex::update::kBuiltInFeed,
      .signing_key_text = tavex::update::kBuiltInSigningKey,
      .supervisor_variable = supervisor_variable(),
  };
}

// What a process start-up provides before the entry: the three standard descriptors open (a
// closed one on the null device, so that no file opened later takes its number and receives the
// output) and SIGPIPE ignored (a write to a closed pipe fails instead of ending the process).
void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null != fd) tavex::fatal("the standard descriptors cannot be opened");
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
}

[[noreturn]] void exit_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  namespace app = tavex::app;
  tavex::keep_start_environment();
  prepare_process();
  const bool smoke = app::smoke_switch(std::span<char* const>(argv, static_cast<size_t>(argc)));

  Result<ShellSettings> context = create_context();
  if (!context) {
    std::fputs(fmt::format("the generated application context failed during its creation: {}\n",
                           context.error().display())
                   .c_str(),
               stderr);
    exit_now(101);
  }
#ifdef TAVEX_URL_LAUNCHER
  context->url_launcher = {TAVEX_URL_LAUNCHER};
#endif
#ifdef TAVEX_FOLDER_PICKER
  context->folder_picker = TAVEX_FOLDER_PICKER;
#endif
  if (const auto executable = tavex::platform::executable_path()) {
    context->web_extension_folder = (executable->parent_path() / "web-extensions").string();
  }
  // One scope for the whole run: the storage locations change it; the window's asset scheme and
  // the media broker serve what it allows.
  const auto asset_scope = std::make_shared<tavex::AssetScope>();
  auto shell = tavex::platform::gtk::GtkShell::build(std::move(*context), asset_scope);
  if (!shell) tavex::fatal(fmt::format("Tavex could not start: {}", shell.error().text()));

  const auto broker = start_asset_broker(asset_scope);

  app::TaskRuntime tasks;
  app::AppHandle handle(**shell, tasks);
  tavex::platform::gtk::ShellHooks hooks;
  hooks.ready = [&handle, smoke, asset_scope] {
    Result<app::SetupEnd> end = app::setup(handle, smoke, system_environment(asset_scope));
    if (!end) tavex::fatal(fmt::format("Failed to setup app: {}", end.error().display()));
    if (*end == app::SetupEnd::RefusedByVersionGate) exit_now(1);
  };
  hooks.command = [&handle](app::CommandCall call) { return app::invoke_handler(handle, std::move(call)); };
  hooks.close_requested = [&handle] { return app::on_close_request(handle); };
  hooks.already_running = [smoke] {
    // The start test needs a start of its own: handing over to a running Tavex proves nothing.
    if (!smoke) return;
    std::fputs("smoke: Tavex is already running in this session; the start test needs its own start\n", stderr);
    exit_now(1);
  };
  hooks.urls_opened = [&handle](const std::vector<std::string>& urls) { app::open_urls(handle, urls); };

  const int code = (*shell)->run(std::vector<std::string>(argv, argv + argc), std::move(hooks));
  // The task runtime's and the web view's threads are not wound down: the process ends here.
  exit_now(code);
}
