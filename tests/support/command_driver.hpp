#pragma once
// Drives the dispatcher as the page would, with a fake host and a fresh data folder.

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/task_runtime.hpp"
#include "core/core.hpp"
#include "core/download/download.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_host.hpp"
#include "tests/support/memory_secret_store.hpp"
#include "tests/support/recording_responder.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex {

class CommandDriver {
 public:
  CommandDriver() : app_(host, tasks_) {
    auto core = std::make_shared<Core>();
    core->app_info = make_app_info(kShellVersion, dir.path());
    std::filesystem::create_directory(dir.path() / "downloads");
    core->locations.with([&](LocationStore& store) {
      store.internal_folder = dir.path() / "downloads";
      store.file = dir.path() / "locations.json";
    });
    core->servers.with([&](ServerList& list) {
      list.file = dir.path() / "servers.json";
      list.origins = origins;
    });
    core->secrets = secrets;
    auto downloads = std::make_shared<DownloadManager>();
    downloads->downloads_path = dir.path() / "downloads.json";
    downloads->origins = origins;
    downloads->sink = [this](const DownloadEvent& event) { download::emit_event(host, event); };
    downloads->client = http;
    download::install_locator(*downloads, std::shared_ptr<NamedLock<LocationStore>>(core, &core->locations));
    core->downloads = std::move(downloads);
    shared = std::make_shared<app::Shared>();
    shared->core = std::move(core);
    app_.manage(shared);
  }

  // Download workers report to the host: let the last of them end (bounded) before it goes.
  ~CommandDriver() { (void)download::wait_for_workers(*shared->core->downloads, std::chrono::seconds(10)); }

  // A call with a JSON argument object; nullopt when the dispatcher did not handle the name.
  std::optional<CallAnswer> call(std::string name, std::string args_json = "{}") {
    app::CommandCall call;
    call.name = std::move(name);
    call.body = std::move(args_json);
    return send(std::move(call));
  }

  std::optional<CallAnswer> call_raw(std::string name, std::string bytes,
                                     std::vector<std::pair<std::string, std::string>> headers) {
    app::CommandCall call;
    call.name = std::move(name);
    call.body_kind = app::CommandCall::BodyKind::Raw;
    call.body = std::move(bytes);
    call.headers = std::move(headers);
    return send(std::move(call));
  }

  std::optional<CallAnswer> send(app::CommandCall call) {
    auto responder = std::make_shared<RecordingResponder>();
    call.responder = responder;
    if (!app::invoke_handler(app_, std::move(call))) return std::nullopt;
    return responder->wait();
  }

  app::AppHandle& app() { return app_; }

  TempDir dir;
  FakeHost host;
  std::shared_ptr<OriginList> origins = std::make_shared<OriginList>("origins");
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<test_support::FakeHttpClient> http = std::make_shared<test_support::FakeHttpClient>();
  std::shared_ptr<app::Shared> shared;

 private:
  app::TaskRuntime tasks_;
  app::AppHandle app_;
};

}  // namespace tavex
