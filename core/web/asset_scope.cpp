#include "core/web/asset_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

namespace tavex {
namespace {

namespace fs = std::filesystem;

// The lexically normal form without a trailing separator, so that "/a/b/" and "/a/./b" are "/a/b".
fs::path normal_form(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// True when `path` is `folder` or lies below it; both in normal form.
bool within(const fs::path& folder, const fs::path& path) {
  auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end();
}

Error refused_outside() { return Error::refused("outside the asset scope"); }
Error no_such_file() { return Error::not_found("no such file"); }

// Opens the canonical path from the root, one component at a time, never following a link; a
// component that turned into a link, or went, since the path was resolved reads as missing.
Result<AssetFile> open_without_links(const fs::path& canonical) {
  UniqueFd dir(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(Error::last_io());
  std::vector<fs::path> components(std::next(canonical.begin()), canonical.end());
  if (components.empty()) return fail(no_such_file());
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    UniqueFd next(::openat(dir.get(), components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return fail(no_such_file());
      return fail(Error::last_io());
    }
    dir = std::move(next);
  }
  // Non-blocking, so that a named pipe in the folder cannot hold the caller; a regular file
  // ignores the flag.
  UniqueFd file(::openat(dir.get(), components.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    if (errno == ENOENT || errno == ELOOP || errno == ENXIO) return fail(no_such_file());
    return fail(Error::last_io());
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail(Error::last_io());
  if (!S_ISREG(st.st_mode)) return fail(no_such_file());
  return AssetFile{std::move(file), static_cast<uint64_t>(st.st_size), canonical};
}

}  // namespace

Result<void> AssetScope::allow(const fs::path& folder) { return change(folder, true); }

Result<void> AssetScope::forbid(const fs::path& folder) { return change(folder, false); }

Result<void> AssetScope::change(const fs::path& folder, bool allowed) {
  if (!folder.is_absolute()) return fail(Error::refused(fmt::format("not an absolute path: {}", folder.string())));
  changes_.with([&](std::vector<Change>& changes) { changes.push_back({normal_form(folder), allowed}); });
  return {};
}

bool AssetScope::serves(const fs::path& asked, const fs::path& canonical) const {
  // The latest change whose folder holds the path: an allow, a forbid, or none.
  const auto verdict = [](const std::vector<Change>& changes, const fs::path& path) -> std::optional<bool> {
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
      if (within(change->folder, path)) return change->allowed;
    }
    return std::nullopt;
  };
  return changes_.with([&](const std::vector<Change>& changes) {
    return verdict(changes, canonical) == true && verdict(changes, asked) != false;
  });
}

Result<AssetFile> AssetScope::open(const fs::path& file) const {
  if (!file.is_absolute()) return fail(refused_outside());
  const fs::path asked = normal_form(file);
  std::error_code error;
  const fs::path canonical = fs::canonical(file, error);
  if (error) {
    // Whether a missing file would lie inside the scope is told only for a path asked inside it.
    return fail(serves(asked, asked) ? no_such_file() : refused_outside());
  }
  if (!serves(asked, canonical)) return fail(refused_outside());
  return open_without_links(canonical);
}

}  // namespace tavex
