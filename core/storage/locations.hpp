#pragma once
// Storage locations: the built-in "downloads" folder of the data folder and the folders on other
// disks that the user added, saved in locations.json.
//
// Threads: StorageLocations keeps its store behind the lock "locations", which each member takes
// and releases itself, for one operation; any thread may call every member. A forget changes the
// asset scope while it holds "locations", so "locations" comes before the scope's own lock.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/json_record.hpp"
#include "core/base/named_lock.hpp"
#include "core/web/asset_scope.hpp"

namespace tavex {

// One added location as saved in locations.json.
struct Volume {
  std::string id;     // "disk:" and the device number in lower-case hex
  std::string label;  // the picked folder's last component, or "Volume"
  std::string path;   // the picked folder with "Tavex" appended

  bool operator==(const Volume&) const = default;
};

struct LocationStore {
  std::filesystem::path internal_folder;  // "downloads" in the data folder
  std::filesystem::path file;             // "locations.json" in the data folder
  std::vector<Volume> volumes;            // in the order in which they were first added
};

// A location as the page sees it; built fresh for every answer.
struct StorageLocation {
  std::string id;
  std::string kind;  // "internal" or "external"
  std::string label;
  bool removable = false;
  std::optional<std::string> path;  // absent when an added location is not mounted
  bool mounted = false;

  bool operator==(const StorageLocation&) const = default;
};

struct FreeSpace {
  uint64_t free = 0;   // f_frsize × f_bavail
  uint64_t total = 0;  // f_frsize × f_blocks
};

// The storage locations of this run, and the asset scope, which serves the page the files of
// their folders: the only writer of the scope that the window's asset scheme and the media
// broker read.
class StorageLocations {
 public:
  StorageLocations(LocationStore store, std::shared_ptr<AssetScope> asset_scope);
  StorageLocations(const StorageLocations&) = delete;
  StorageLocations& operator=(const StorageLocations&) = delete;

  // The internal location, then one entry per volume in saved order; mounted is tested now.
  std::vector<StorageLocation> list();

  // The folder of a location id: "internal" is the internal folder (not tested); otherwise the
  // first volume with that id when its path is an existing folder (following links), else
  // not_found "location {} is not mounted"; no such volume is refused "unknown location {}".
  Result<std::filesystem::path> resolve(std::string_view id);

  // location_free: the free and total bytes of the volume that holds the id's folder, by the
  // rule above and locations::free_space.
  Result<FreeSpace> free_space(std::string_view id);

  // storage_add once the user picked a folder: the folder must exist; its "Tavex" sub-folder is
  // created; the volume of its disk is added or moved there; the list is saved (a failed save is
  // answered, the change stays in memory and nothing is granted). Once "locations" is released,
  // the entry's folder is granted to the asset scope. Answers the listed entry.
  Result<StorageLocation> add(const std::filesystem::path& picked);

  // storage_forget for an id other than "internal": removes every volume with the id, saves the
  // list (a failure is answered and nothing further happens), then, still holding "locations" so
  // that no call can resolve the folder in between, forbids the folder it resolved to, when it
  // resolved, in the asset scope under both path forms.
  Result<void> forget(std::string_view id);

  // The setup step's grants: the folder of every listed location that has one, listed under
  // "locations" and granted after the lock is released.
  void grant_storage_folders();

 private:
  friend struct CoreProbe;
  NamedLock<LocationStore> store_{"locations"};
  const std::shared_ptr<AssetScope> asset_scope_;
};

namespace locations {

inline constexpr std::string_view kInternalId = "internal";

// The saved volumes from the text of locations.json: an object holding "volumes" once, an array
// of objects that each hold "id", "label" and "path" once, as texts. Other members are ignored;
// nothing is de-duplicated or tested. Every fault is json.
Result<std::vector<Volume>> parse_volumes(std::string_view text);
// The setup step's read: a missing file is the empty list; an unreadable one is io.
Result<std::vector<Volume>> load_volumes(const std::filesystem::path& file);
// The text of locations.json: indented by two spaces, "volumes": [] on one line when empty.
Result<std::string> volumes_json(const std::vector<Volume>& volumes);
// The compact JSON form: id, kind, label, removable, path (null when absent), mounted.
json::Ordered location_json(const StorageLocation& location);
json::Ordered locations_json(const std::vector<StorageLocation>& list);

// "disk:" and the device number, a signed 32-bit value widened with its sign to 64 bits, in
// lower-case hex without leading zeros: 42 gives "disk:2a", -1 gives "disk:ffffffffffffffff".
std::string volume_id(int32_t device);
// The last component of the picked folder as lossy UTF-8 text; "Volume" when it has none.
std::string volume_label(const std::filesystem::path& picked);

// By statvfs; a path holding a NUL byte is refused "path with a NUL byte"; a failing call is io.
Result<FreeSpace> free_space(const std::filesystem::path& folder);

}  // namespace locations
}  // namespace tavex
