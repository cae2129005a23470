#pragma once
// Which application bundle the shell runs from, decided on the executable's path text alone.

#include <filesystem>
#include <optional>

namespace tavex::update {

// The executable's third ancestor when it is named "*.app" (the extension exactly "app", lower
// case, after a dot that does not begin the name) and the executable's own folder is named
// "MacOS": X.app/Contents/MacOS/tavex gives X.app. Nothing is looked up on disk.
std::optional<std::filesystem::path> bundle_of(const std::optional<std::filesystem::path>& executable);

}  // namespace tavex::update
