#pragma once
// The shell library's shared state. Built once by the setup step and reached through shared
// references; each mutable field sits behind its own named lock, so any thread may use it.

#include <memory>

#include "core/shell/app_info.hpp"
#include "core/download/download.hpp"
#include "core/folders/folders.hpp"
#include "core/storage/locations.hpp"
#include "core/base/named_lock.hpp"
#include "core/shell/servers.hpp"
#include "platform/secret_store.hpp"

namespace tavex {

struct Core {
  AppInfo app_info;
  NamedLock<LocationStore> locations{"locations"};
  NamedLock<FolderTable> folders{"folders"};
  // Holds the shared origins list too; "servers" is taken before "origins".
  NamedLock<ServerList> servers{"servers"};
  std::shared_ptr<DownloadManager> downloads;
  std::shared_ptr<platform::SecretStore> secrets;
};

}  // namespace tavex
