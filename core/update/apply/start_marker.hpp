#pragma once
// The start marker: the file "start-marker" in the application data folder, into which a
// running version writes its own version text once its page has come up. A supervising old
// version, in another process, waits for it to name the new version. Any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tavex::apply {

// Writes the text whole through start-marker.tmp and a rename, so that a reader in another
// process sees the old or the new content, never a part. Io on any failure.
Result<void> write_start_marker(const std::filesystem::path& folder, std::string_view text);

// Removes the marker, before a new version is launched to write it; a failure is ignored.
void remove_start_marker(const std::filesystem::path& folder);

// The marker's text with Unicode white space removed at both ends; nullopt when the file is
// missing, cannot be read or is not UTF-8.
std::optional<std::string> read_start_marker(const std::filesystem::path& folder);

}  // namespace tavex::apply
