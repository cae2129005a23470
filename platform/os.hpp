#pragma once
// What the shell asks of the operating system beyond portable POSIX: the application's data and
// cache folders, the executable's own path, the system's product version, the flush of a file
// to stable storage and the naming of threads. No GTK; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tavex::platform {

// The per-user base folder by the XDG rule: the variable's value when it is an absolute path,
// else the home folder joined with the default ("~/.local/share", "~/.cache"); nullopt when
// neither is known. Pure, for the rule's tests.
std::optional<std::filesystem::path> xdg_base_folder(const char* variable_value, const char* home,
                                                     std::string_view home_default);

// $XDG_DATA_HOME (or ~/.local/share) joined with the identifier; nullopt without a home folder.
std::optional<std::filesystem::path> app_data_folder(std::string_view identifier);
// $XDG_CACHE_HOME (or ~/.cache) joined with the identifier; nullopt without a home folder.
std::optional<std::filesystem::path> app_cache_folder(std::string_view identifier);

// The web view's page storage (local storage, IndexedDB): $XDG_DATA_HOME (or ~/.local/share)
// joined with "webkit" and the identifier, apart from the application data folder, as the
// original platform keeps a WebKit folder named after the identifier. WebKit's own default is
// named after the executable, which a rename would empty. nullopt without a home folder.
std::optional<std::filesystem::path> web_view_data_folder(std::string_view identifier);
// The web view's caches: the application cache folder joined with "webkit"; nullopt without a
// home folder.
std::optional<std::filesystem::path> web_view_cache_folder(std::string_view identifier);

// The running executable's path as the system reports it (links are not resolved beyond what
// the system itself reports); nullopt when it cannot be read.
std::optional<std::filesystem::path> executable_path();

// The macOS product version. Linux has none to report, so the answer is always nullopt (an
// unknown version), exactly as when the macOS call fails.
std::optional<std::string> os_product_version();

// Flushes the open file's content to stable storage, the full synchronisation that precedes a
// rename into place (macOS: F_FULLFSYNC; Linux: fsync, repeated while interrupted). A failure is
// file content that may not have reached the disk: no_space on a full volume, else io.
Result<void> full_sync(int fd);

// Names the calling thread for debuggers and crash reports. The system keeps what fits its limit
// of a thread's name (Linux: the first 15 bytes) and drops the rest.
void name_this_thread(std::string_view name);

}  // namespace tavex::platform
