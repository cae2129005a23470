#pragma once
// The shell library's shared state: every subsystem, each owning its state and its locks. Built
// once by the setup step (and by the tests the same way) and reached through shared references;
// any thread may use it, since each subsystem takes its own locks.

#include <filesystem>
#include <memory>
#include <vector>

#include "core/download/download.hpp"
#include "core/download/download_event.hpp"
#include "core/download/download_job.hpp"
#include "core/folders/folders.hpp"
#include "core/shell/app_info.hpp"
#include "core/shell/servers.hpp"
#include "core/storage/locations.hpp"
#include "core/web/asset_scope.hpp"
#include "platform/http_client.hpp"
#include "platform/secret_store.hpp"

namespace tavex {

struct Core {
  // Builds every subsystem from its loaded state and wires them together: the download engine
  // checks URLs against the saved servers' origins and resolves locations through the storage
  // locations. Every part is an argument, so a part that a caller forgets does not compile.
  Core(AppInfo app_info, LocationStore locations, std::shared_ptr<AssetScope> asset_scope, ServerList servers, std::filesystem::path downloads_file,
       std::vector<DownloadJob> jobs, DownloadEventSink download_sink,
       std::shared_ptr<platform::HttpClient> download_client, std::shared_ptr<platform::SecretStore> secrets);
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  AppInfo app_info;
  // Shared with the download engine's resolver.
  std::shared_ptr<StorageLocations> locations;
  GrantedFolders folders;
  SavedServers servers;
  std::shared_ptr<DownloadManager> downloads;
  std::shared_ptr<platform::SecretStore> secrets;
};

}  // namespace tavex
