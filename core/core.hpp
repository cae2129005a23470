#pragma once
// The shell library's shared state. Built once by the setup step and reached through shared
// references; each mutable field sits behind its own named lock, so any thread may use it.

#include <memory>

#include "core/app_info.hpp"
#include "core/download.hpp"
#include "core/folders.hpp"
#include "core/locations.hpp"
#include "core/named_lock.hpp"

namespace tavex {

struct Core {
  AppInfo app_info;
  NamedLock<LocationStore> locations{"locations"};
  NamedLock<FolderTable> folders{"folders"};
  std::shared_ptr<DownloadManager> downloads;
};

}  // namespace tavex
