#pragma once
// The application bundle on disk and its two siblings: "previous" holds the old version while a
// new one is on trial, "failed" a new version that was rolled back. The bundle changes hands
// only by renames inside its own folder, never by copying. Any thread; nothing is locked, the
// callers keep to one apply or restore at a time.

#include <filesystem>
#include <string_view>

#include "core/base/error.hpp"

namespace tavex::apply {

// The bundle's path with its last component followed by "." and the suffix:
// Tavex.app with "previous" gives Tavex.app.previous in the same folder.
std::filesystem::path sibling_path(const std::filesystem::path& bundle, std::string_view suffix);

// Moves the bundle to previous (a stale previous is removed first) and the new bundle into its
// place. When the second rename fails, the old bundle is moved back (a failure of that is
// ignored) and the answer is the failed rename's io error. Every failure is io.
Result<void> swap_in(const std::filesystem::path& bundle, const std::filesystem::path& new_bundle);

// Puts previous back in place of the bundle, moving what is there to failed (a stale failed is
// removed first). false when previous is not a folder (links followed): nothing was done.
// Every failure is io.
Result<bool> roll_back(const std::filesystem::path& bundle);

// Removes previous and then failed with all their content; every failure is ignored.
void clear_leftovers(const std::filesystem::path& bundle);

}  // namespace tavex::apply
