#pragma once
// Granted folders: the folders the user chose in the folder picker, each named by the page with
// an unguessable token and kept in memory only, with the purpose it was picked for.
//
// Threads: GrantedFolders keeps its table behind the lock "folders", which each member takes and
// releases itself. Any thread may call them; no other lock is taken while "folders" is held, and
// no member shows the folder picker, so the picker is never open while "folders" is held.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/json_record.hpp"
#include "core/base/named_lock.hpp"

namespace tavex {

enum class FolderPurpose { Read, ReadWrite };

struct GrantedFolder {
  std::filesystem::path path;  // exactly as the picker returned it
  FolderPurpose purpose = FolderPurpose::Read;
};

struct FolderTable {
  std::map<std::string, GrantedFolder> grants;  // by token
  uint64_t counter = 0;                         // advanced before each token is made
};

// The answer of pick_folder.
struct FolderGrant {
  std::string token;
  std::string name;
  std::optional<uint64_t> free;
};

namespace folders {

// What a command needs of a grant.
enum class Access { Read, Write };

}  // namespace folders

// The folders granted in this run; empty at start, never saved.
class GrantedFolders {
 public:
  GrantedFolders() = default;
  GrantedFolders(const GrantedFolders&) = delete;
  GrantedFolders& operator=(const GrantedFolders&) = delete;

  // Records the picked folder under a new token "folder-{counter}-{random hex}". The path must be a
  // directory (links followed), else refused "not a directory: {}" and the counter stays.
  Result<FolderGrant> grant(const std::filesystem::path& path, FolderPurpose purpose);

  // Drops the token's grant when there is one.
  void forget(std::string_view token);

  // A copy of the granted folder's path. Refused "unknown folder {}" for a token not granted, and
  // "folder {} was granted for reading only" when write access is asked of a "read" grant.
  Result<std::filesystem::path> lookup(std::string_view token, folders::Access access);

 private:
  friend struct CoreProbe;
  NamedLock<FolderTable> table_{"folders"};
};

namespace folders {

// "read" or "readwrite", byte for byte; nullopt for anything else.
std::optional<FolderPurpose> parse_purpose(std::string_view text);

// {"token", "name", "free"} in this order; free is null when unknown.
json::Ordered grant_json(const FolderGrant& grant);

}  // namespace folders
}  // namespace tavex
