#pragma once
// The tables inside the subsystems, for tests that put one into a state that no command reaches
// (a saved list edited by hand, a worker listed as running without its thread) or read what no
// answer shows. Each subsystem names this probe as a friend; the shell itself never uses it.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/named_lock.hpp"
#include "core/download/download.hpp"
#include "core/folders/folders.hpp"
#include "core/shell/servers.hpp"
#include "core/storage/locations.hpp"
#include "core/web/asset_scope.hpp"

namespace tavex {

struct CoreProbe {
  static NamedLock<LocationStore>& store(StorageLocations& locations) { return locations.store_; }
  static NamedLock<FolderTable>& table(GrantedFolders& folders) { return folders.table_; }
  static NamedLock<ServerList>& list(SavedServers& servers) { return servers.list_; }
  static NamedLock<std::vector<DownloadJob>>& jobs(DownloadManager& engine) { return engine.jobs_; }
  static NamedLock<std::map<std::string, std::shared_ptr<RunningJob>>>& running(DownloadManager& engine) {
    return engine.running_;
  }
  static const std::shared_ptr<OriginList>& origins(DownloadManager& engine) { return engine.origins_; }
  static NamedLock<LocationResolver>& locator(DownloadManager& engine) { return engine.locator_; }
  static std::shared_ptr<platform::HttpClient>& client(DownloadManager& engine) { return engine.client_; }
  // The folders that the scope's changes allowed (or forbade), in the order of the changes.
  static std::vector<std::filesystem::path> allowed(const AssetScope& scope) { return changed(scope, true); }
  static std::vector<std::filesystem::path> forbidden(const AssetScope& scope) { return changed(scope, false); }

 private:
  static std::vector<std::filesystem::path> changed(const AssetScope& scope, bool allowed) {
    std::vector<std::filesystem::path> folders;
    scope.changes_.with([&](const auto& changes) {
      for (const auto& change : changes)
        if (change.allowed == allowed) folders.push_back(change.folder);
    });
    return folders;
  }
};

}  // namespace tavex
