/*
 * Derives the bundle from the executable's path text by climbing three parents, checking the names
 * of the first and the third.
 */
#include "core/update/bundle.hpp"

#include <string>

namespace tavex::update {
namespace {

// The path without its last component; nullopt for the empty path and a root alone.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  // relative_path is empty for "" and for a root alone. For /MacOS/tavex, contents is "/", and the
  // bundle step stops here instead of taking "/" as the parent of "/".
  if (path.relative_path().empty()) return std::nullopt;
  return path.parent_path();
}

bool has_app_extension(const std::filesystem::path& folder) {
  const std::string name = folder.filename().string();
  const size_t dot = name.rfind('.');
  // The last dot counts and may not be the first character: "X.app" passes, while ".app", "X.App"
  // and "X.app.bak" do not.
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "app";
}

}  // namespace

std::optional<std::filesystem::path> bundle_of(const std::optional<std::filesystem::path>& executable) {
  if (!executable) return std::nullopt;
  const auto macos = parent_of(*executable);
  // The name must be exactly "MacOS", compared as text.
  if (!macos || macos->filename() != "MacOS") return std::nullopt;
  const auto contents = parent_of(*macos);
  if (!contents) return std::nullopt;
  const auto bundle = parent_of(*contents);
  if (!bundle || !has_app_extension(*bundle)) return std::nullopt;
  return bundle;
}

}  // namespace tavex::update
