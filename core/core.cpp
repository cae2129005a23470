/*
 * Builds the shared Core. Each loaded part is moved into its member, the storage locations are
 * wrapped together with the asset scope, and the download engine gets the servers' origins and a
 * resolver that shares the locations.
 */
#include "core/core.hpp"

namespace tavex {

// Members are built in declared order, so app_info, locations and servers are already set when
// downloads reads them.
Core::Core(AppInfo app_info, LocationStore locations, std::shared_ptr<AssetScope> asset_scope, ServerList servers, std::filesystem::path downloads_file,
           std::vector<DownloadJob> jobs, DownloadEventSink download_sink,
           std::shared_ptr<platform::HttpClient> download_client, std::shared_ptr<platform::SecretStore> secrets)
    : app_info(std::move(app_info)),
      locations(std::make_shared<StorageLocations>(std::move(locations), std::move(asset_scope))),
      servers(std::move(servers)),
      downloads(std::make_shared<DownloadManager>(
          std::move(downloads_file), this->servers.origins(), this->app_info.dev, std::move(download_sink),
          std::move(download_client), std::move(jobs),
          [locations = this->locations](std::string_view id) { return locations->resolve(id); })),
      secrets(std::move(secrets)) {}

}  // namespace tavex
