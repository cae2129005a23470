#pragma once
// The asset protocol's scope: the folders whose files the web view may load through
// "asset://localhost/" addresses. Each allow or forbid covers a folder and everything inside it;
// for a given file the latest change whose folder holds it decides. A file is served only when
// that change is an allow for its canonical path (every link resolved) and is not a forbid for
// the path as asked; so a symbolic link inside an allowed folder cannot lead out of it, and a
// folder allowed again after a forbid is served again. The file is then opened along its
// canonical path without following any link, so the file opened is the one checked even when
// links change meanwhile.
//
// Folders are compared component by component in their lexically normal form; the scope resolves
// no link of a folder itself, so a caller that grants a folder reached through links grants its
// canonical form as well.
//
// Threads: every member may be called from any thread; the lists sit behind the lock
// "asset scope", held for one change or one check and never while a file is opened.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/named_lock.hpp"
#include "core/base/unique_fd.hpp"

namespace tavex {

struct AssetFile {
  UniqueFd fd;               // open for reading
  uint64_t size = 0;         // the length when it was opened
  std::filesystem::path path;  // its canonical path
};

class AssetScope {
 public:
  AssetScope() = default;
  AssetScope(const AssetScope&) = delete;
  AssetScope& operator=(const AssetScope&) = delete;

  // The folder and everything inside it at any depth. Only an absolute path can be allowed or
  // forbidden (refused "not an absolute path: {}").
  Result<void> allow(const std::filesystem::path& folder);
  Result<void> forbid(const std::filesystem::path& folder);

  // Opens a regular file that the scope serves. refused "outside the asset scope" for any file
  // that it does not serve (also a relative path); not_found "no such file" for a path inside
  // the scope that is missing or is no regular file; io for other failures of the system.
  Result<AssetFile> open(const std::filesystem::path& file) const;

 private:
  struct Change {
    std::filesystem::path folder;  // in lexically normal form
    bool allowed;
  };
  Result<void> change(const std::filesystem::path& folder, bool allowed);
  bool serves(const std::filesystem::path& asked, const std::filesystem::path& canonical) const;

  // In the order in which they were made.
  friend struct CoreProbe;
  mutable NamedLock<std::vector<Change>> changes_{"asset scope"};
};

}  // namespace tavex
