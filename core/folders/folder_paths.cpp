#include "core/folders/folder_paths.hpp"

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/text/split.hpp"

namespace tavex::folders {
namespace {

// The system allows far shorter paths; the bound keeps any page-given path cheap to judge.
constexpr size_t kMaxRelativePath = 64 * 1024;

Error outside(std::string_view shown) { return Error::refused(fmt::format("path outside the root: {}", shown)); }

// Cuts the last component off in place, as std::filesystem::path::parent_path() would: the walk
// up then costs one pass over the path, not one new path per step. False when the path has no
// last component (it ends with "/") or no parent to step to.
bool step_to_parent(std::string& path) {
  if (path.empty() || path.back() == '/') return false;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  path.resize(end == 0 ? 1 : end);
  return true;
}

// realpath(3): the absolute path with every link, "." and ".." resolved; errno on failure.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return fail(Error::last_io());
  return std::filesystem::path(resolved.get());
}

// The root's own ".." or leading "." would let the joined path be read as something else.
bool has_unsafe_component(const std::filesystem::path& joined) {
  bool first = true;
  for (const std::filesystem::path& part : joined) {
    const std::string& text = part.native();
    if (text == "..") return true;
    if (text == "." && first) return true;
    if (!text.empty()) first = false;
  }
  return false;
}

bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto [outer_end, inner_at] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outer_end == outer.end();
}

}  // namespace

Result<std::filesystem::path> resolve_path(const std::filesystem::path& root, std::string_view rel) {
  if (rel.empty()) return fail(outside(rel));
  if (rel == ".") return root;
  if (rel.front() == '/' || rel.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
    return fail(outside(rel));
  }
  if (rel.size() >= kMaxRelativePath) return fail(Error::refused(fmt::format("{}: {}", rel, os_error_text(ENAMETOOLONG))));
  // Joined as text and made a path once: appending piece by piece re-reads the whole path.
  std::string joined_text = root.native();
  for (const std::string_view piece : split(rel, '/')) {
    if (piece.empty() || piece == "." || piece == "..") return fail(outside(rel));
    if (!joined_text.empty() && joined_text.back() != '/') joined_text += '/';
    joined_text += piece;
  }
  std::filesystem::path joined(std::move(joined_text));
  if (has_unsafe_component(joined)) return fail(outside(rel));
  TAVEX_CHECK(confine(root, joined));
  return joined;
}

Result<void> confine(const std::filesystem::path& root, const std::filesystem::path& target) {
  auto canonical_root = canonical_path(root);
  if (!canonical_root) {
    return fail(Error::refused(fmt::format("root {}: {}", root.native(), canonical_root.error().text())));
  }
  std::string existing = target.native();
  struct stat st {};
  while (::lstat(existing.c_str(), &st) != 0) {
    if (!step_to_parent(existing)) return fail(outside(target.native()));
  }
  auto canonical = canonical_path(existing);
  if (!canonical) return fail(Error::refused(fmt::format("{}: {}", existing, canonical.error().text())));
  if (!lies_within(*canonical, *canonical_root)) return fail(outside(target.native()));
  return {};
}

}  // namespace tavex::folders
