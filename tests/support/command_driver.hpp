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
#include "tests/support/core_probe.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_host.hpp"
#include "tests/support/memory_secret_store.hpp"
#include "tests/support/recording_responder.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex {

class CommandDriver {
 public:
  CommandDriver() : app_(host, tasks_) {
    std::filesystem::create_directory(dir.path() / "downloads");
    auto core = std::make_shared<Core>(
        make_app_info(kShellVersion, dir.path()), LocationStore{dir.path() / "downloads", dir.path() / "locations.json", {}}, scope,
        ServerList{dir.path() / "servers.json", {}}, dir.path() / "downloads.json", std::vector<DownloadJob>(),
        [this](const DownloadEvent& event) { download::emit_event(host, event); }, http, secrets);
    origins = core->servers.origins();
    auto updater = std::make_shared<Updater>();
    updater->app_info = core->app_info;
    updater->updates_folder = dir.path() / "cache" / "updates";
    updater->client = http;
    shared = std::make_shared<app::Shared>();
    shared->core = std::move(core);
    shared->updater = std::move(updater);
    app_.manage(shared);
  }

  // Download workers report to the host: let the last of them end (bounded) before it goes.
  ~CommandDriver() { (void)shared->core->downloads->wait_for_workers(std::chrono::seconds(10)); }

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
  std::shared_ptr<AssetScope> scope = std::make_shared<AssetScope>();
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<test_support::FakeHttpClient> http = std::make_shared<test_support::FakeHttpClient>();
  std::shared_ptr<app::Shared> shared;
  // The saved servers' origins, which the download engine checks against.
  std::shared_ptr<OriginList> origins;

 private:
  app::TaskRuntime tasks_;
  app::AppHandle app_;
};

}  // namespace tavex
