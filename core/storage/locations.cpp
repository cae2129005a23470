/*
 * Tracks where assets may be stored: one internal folder plus external volumes saved in
 * locations.json, one entry per device. StorageLocations runs every operation on the store behind
 * the lock "locations": resolving ids to folders, listing them with a fresh mounted check,
 * measuring free space, and adding or forgetting volumes with a save each time. Folders that
 * become storage, or stop being storage, are granted to or withdrawn from the asset scope, under
 * both the given and the canonical path. The grant after an add runs once the lock is released.
 */
#include "core/storage/locations.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/files/file_name.hpp"
#include "core/files/state_file.hpp"
#include "core/text/utf8.hpp"

namespace tavex {
namespace locations {
namespace {

bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

// The system would see a path with a NUL byte cut short, so such a path names no folder.
bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The text form is for messages and listings; bytes that are not UTF-8 may not survive it.
std::string path_text(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

std::optional<std::filesystem::path> canonical_form(const std::filesystem::path& folder) {
  if (has_nul(folder)) return std::nullopt;
  std::error_code error;
  // The error_code overload reports a missing or unresolvable folder here instead of throwing.
  std::filesystem::path canonical = std::filesystem::canonical(folder, error);
  if (error) return std::nullopt;
  return canonical;
}

// Asks the scope for one change under the folder's path and, when it differs, its canonical form.
template <class Change>
void change_scope(const std::filesystem::path& folder, Change change) {
  const auto report = [](const std::filesystem::path& form, const Result<void>& done) {
    if (!done) std::fputs(fmt::format("asset scope: {}: {}\n", path_text(form), done.error().text()).c_str(), stderr);
  };
  report(folder, change(folder));
  // Both forms are tried even if the first fails. The canonical form is skipped when it does not
  // resolve or when it equals the given path.
  if (auto canonical = canonical_form(folder); canonical && *canonical != folder) report(*canonical, change(*canonical));
}


// Writes locations.json whole through its temporary file; every failure is io, also a full disk.
Result<void> save_volumes(const LocationStore& store) {
  TAVEX_TRY(std::string text, volumes_json(store.volumes));
  return write_state_file(store.file, text);
}

Result<std::filesystem::path> resolve_location(const LocationStore& store, std::string_view id) {
  // The internal folder is answered without checking that it exists.
  if (id == kInternalId) return store.internal_folder;
  for (const Volume& volume : store.volumes) {
    if (volume.id != id) continue;
    std::filesystem::path folder(volume.path);
    // A saved volume whose folder is not found is not_found, while an id that was never saved is
    // refused.
    if (!is_folder(folder)) return fail(Error::not_found(fmt::format("location {} is not mounted", id)));
    return folder;
  }
  return fail(Error::refused(fmt::format("unknown location {}", id)));
}

std::vector<StorageLocation> list_locations(const LocationStore& store) {
  std::vector<StorageLocation> list;
  list.reserve(store.volumes.size() + 1);
  // The internal location always comes first, is never removable and is always reported as
  // mounted.
  list.push_back({std::string(kInternalId), "internal", "", false, path_text(store.internal_folder), true});
  for (const Volume& volume : store.volumes) {
    const bool mounted = is_folder(std::filesystem::path(volume.path));
    // An external path is shown only while its folder is found.
    list.push_back({volume.id, "external", volume.label, true,
                    mounted ? std::optional<std::string>(volume.path) : std::nullopt, mounted});
  }
  return list;
}

Result<StorageLocation> add_location(LocationStore& store, const std::filesystem::path& picked) {
  if (!is_folder(picked)) return fail(Error::refused(fmt::format("not a directory: {}", path_text(picked))));
  // Storage goes into a Tavex subfolder of the picked folder, which is created along with any
  // missing parents.
  const std::filesystem::path folder = picked / "Tavex";
  std::error_code created;
  std::filesystem::create_directories(folder, created);
  if (created) return fail(Error::io(created.value()));
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return fail(Error::last_io());
  // The device number is a signed 32-bit value where the locations were first saved.
  const std::string id = volume_id(static_cast<int32_t>(st.st_dev));
  Volume volume{id, volume_label(picked), path_text(folder)};
  // The id is the device, so picking a second folder on a device already saved replaces that entry
  // instead of adding one.
  auto same = std::find_if(store.volumes.begin(), store.volumes.end(), [&](const Volume& saved) { return saved.id == id; });
  if (same != store.volumes.end()) {
    *same = std::move(volume);
  } else {
    same = store.volumes.insert(store.volumes.end(), std::move(volume));
  }
  // The index is taken before saving. A failed save returns its error, with the entry already
  // changed in memory.
  const size_t index = static_cast<size_t>(same - store.volumes.begin());
  TAVEX_CHECK(save_volumes(store));
  // The list puts the internal location first, then the volumes in order.
  return std::move(list_locations(store)[index + 1]);
}

// Grants the folder and everything below it to the asset scope, under the path as given and
// under its canonical form when that resolves. A failure is printed as "asset scope: {}: {}"
// to the standard error stream; the caller goes on.
void allow_asset_scope(AssetScope& scope, const std::filesystem::path& folder) {
  change_scope(folder, [&](const std::filesystem::path& form) { return scope.allow(form); });
}

}  // namespace

Result<std::vector<Volume>> parse_volumes(std::string_view text) {
  TAVEX_TRY(json::Value root, json::parse(text));
  TAVEX_TRY(json::Record file, json::Record::open(root, "struct LocationsFile", {"volumes"}));
  TAVEX_TRY(const json::Value* list, file.required("volumes"));
  // A volumes member that is not an array is refused with invalid_type.
  if (list->kind != json::Value::Kind::Array) return fail(json::invalid_type(*list, "a sequence"));
  std::vector<Volume> volumes;
  volumes.reserve(list->items.size());
  for (const json::Value& item : list->items) {
    TAVEX_TRY(json::Record record, json::Record::open(item, "struct Volume", {"id", "label", "path"}));
    Volume volume;
    TAVEX_TRY(volume.id, record.text("id"));
    TAVEX_TRY(volume.label, record.text("label"));
    TAVEX_TRY(volume.path, record.text("path"));
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

Result<std::vector<Volume>> load_volumes(const std::filesystem::path& file) {
  return load_state_file(file, parse_volumes);
}

Result<std::string> volumes_json(const std::vector<Volume>& volumes) {
  json::Ordered list = json::Ordered::array();
  for (const Volume& volume : volumes) {
    json::Ordered entry;
    entry["id"] = volume.id;
    entry["label"] = volume.label;
    entry["path"] = volume.path;
    list.push_back(std::move(entry));
  }
  json::Ordered file;
  file["volumes"] = std::move(list);
  return json::dump_pretty(file);
}

json::Ordered location_json(const StorageLocation& location) {
  json::Ordered out;
  out["id"] = location.id;
  out["kind"] = location.kind;
  out["label"] = location.label;
  out["removable"] = location.removable;
  // An unmounted volume's path is written as JSON null rather than left out.
  out["path"] = location.path ? json::Ordered(*location.path) : json::Ordered(nullptr);
  out["mounted"] = location.mounted;
  return out;
}

json::Ordered locations_json(const std::vector<StorageLocation>& list) {
  json::Ordered out = json::Ordered::array();
  for (const StorageLocation& location : list) out.push_back(location_json(location));
  return out;
}

std::string volume_id(int32_t device) {
  // The device is widened with its sign before it turns unsigned: 16777220 gives disk:1000004, and
  // -2 gives disk:fffffffffffffffe.
  return fmt::format("disk:{:x}", static_cast<uint64_t>(static_cast<int64_t>(device)));
}

std::string volume_label(const std::filesystem::path& picked) {
  std::string last = last_component(picked);
  return last.empty() ? "Volume" : last;
}

Result<FreeSpace> free_space(const std::filesystem::path& folder) {
  if (has_nul(folder)) return fail(Error::refused("path with a NUL byte"));
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return fail(Error::last_io());
  // Block counts are in fragment-size units, and f_bavail counts the blocks free to unprivileged
  // users, so 1,000 available blocks of 4,096 bytes give a first value of 4,096,000.
  const uint64_t unit = vfs.f_frsize;
  return FreeSpace{unit * static_cast<uint64_t>(vfs.f_bavail), unit * static_cast<uint64_t>(vfs.f_blocks)};
}

}  // namespace locations

StorageLocations::StorageLocations(LocationStore store, std::shared_ptr<AssetScope> asset_scope)
    : store_("locations", std::move(store)), asset_scope_(std::move(asset_scope)) {}

std::vector<StorageLocation> StorageLocations::list() {
  return store_.with([](const LocationStore& store) { return locations::list_locations(store); });
}

Result<std::filesystem::path> StorageLocations::resolve(std::string_view id) {
  return store_.with([&](const LocationStore& store) { return locations::resolve_location(store, id); });
}

Result<FreeSpace> StorageLocations::free_space(std::string_view id) {
  return store_.with([&](const LocationStore& store) -> Result<FreeSpace> {
    // The store lock is held across both resolve and statvfs, so no add or forget runs in between.
    TAVEX_TRY(const std::filesystem::path folder, locations::resolve_location(store, id));
    return locations::free_space(folder);
  });
}

Result<StorageLocation> StorageLocations::add(const std::filesystem::path& picked) {
  TAVEX_TRY(StorageLocation entry,
            store_.with([&](LocationStore& store) { return locations::add_location(store, picked); }));
  // The scope grant runs after the lock is released, and only when the new folder is still found.
  if (entry.path) locations::allow_asset_scope(*asset_scope_, *entry.path);
  return entry;
}

Result<void> StorageLocations::forget(std::string_view id) {
  return store_.with([&](LocationStore& store) -> Result<void> {
    // Resolving before the erase keeps the folder to withdraw. A failed resolve, for an unmounted
    // or unknown id, still lets the erase and the save go ahead.
    auto resolved = locations::resolve_location(store, id);
    std::erase_if(store.volumes, [&](const Volume& volume) { return volume.id == id; });
    // A failed save returns before the scope changes, with the volume already gone from memory.
    TAVEX_CHECK(locations::save_volumes(store));
    if (resolved) {
      locations::change_scope(*resolved, [&](const std::filesystem::path& form) { return asset_scope_->forbid(form); });
    }
    return {};
  });
}

void StorageLocations::grant_storage_folders() {
  std::vector<std::filesystem::path> folders;
  store_.with([&](const LocationStore& store) {
    // The internal folder as a path, not as its text, which may have lost bytes.
    folders.push_back(store.internal_folder);
    const std::vector<StorageLocation> list = locations::list_locations(store);
    // Entry 0 is the internal location, already added as a path; only mounted volumes have a path
    // to add.
    for (auto entry = list.begin() + 1; entry != list.end(); ++entry)
      if (entry->path) folders.emplace_back(*entry->path);
  });
  // The grants run outside the lock, on the copied folders.
  for (const std::filesystem::path& folder : folders) locations::allow_asset_scope(*asset_scope_, folder);
}

}  // namespace tavex
