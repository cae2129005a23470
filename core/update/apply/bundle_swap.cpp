/*
 * Moves the bundle and its siblings by rename inside one folder. swap_in sets the bundle aside as
 * previous and moves the new one in. roll_back moves previous back and puts what stood in the
 * bundle's place at failed. clear_leftovers removes both siblings. Two helpers support them: one
 * tests existence without following links, the other turns a failed rename into the last io error.
 */
#include "core/update/apply/bundle_swap.hpp"

#include <cstdio>
#include <system_error>

#include "core/files/remove_tree.hpp"

namespace tavex::apply {
namespace {

bool exists_unfollowed(const std::filesystem::path& path) {
  std::error_code ignored;
  // symlink_status does not follow a link, so a link in the bundle's place, even a dangling one,
  // counts as present.
  return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  // std::rename leaves its cause in errno, which Error::last_io reads just after the failure.
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(Error::last_io());
  return {};
}

}  // namespace

std::filesystem::path sibling_path(const std::filesystem::path& bundle, std::string_view suffix) {
  std::filesystem::path name = bundle.filename();
  name += ".";
  name += suffix;
  return bundle.parent_path() / name;
}

Result<void> swap_in(const std::filesystem::path& bundle, const std::filesystem::path& new_bundle) {
  const std::filesystem::path previous = sibling_path(bundle, "previous");
  // A stale previous is removed first, since renaming a folder onto a non-empty folder fails.
  TAVEX_CHECK(remove_tree(previous));
  TAVEX_CHECK(rename_path(bundle, previous));
  if (auto moved = rename_path(new_bundle, bundle); !moved) {
    // Its result is not checked; the caller gets the second rename's error either way.
    std::rename(previous.c_str(), bundle.c_str());
    return moved;
  }
  return {};
}

Result<bool> roll_back(const std::filesystem::path& bundle) {
  const std::filesystem::path previous = sibling_path(bundle, "previous");
  std::error_code ignored;
  if (!std::filesystem::is_directory(previous, ignored)) return false;
  const std::filesystem::path failed = sibling_path(bundle, "failed");
  TAVEX_CHECK(remove_tree(failed));
  // With nothing in the bundle's place, for example after a swap stopped between its two renames,
  // previous is renamed straight in.
  if (exists_unfollowed(bundle)) TAVEX_CHECK(rename_path(bundle, failed));
  TAVEX_CHECK(rename_path(previous, bundle));
  return true;
}

void clear_leftovers(const std::filesystem::path& bundle) {
  // A leftover that stays is tried again at the next start; the swap and the roll-back remove a
  // stale one themselves before they need its place.
  (void)remove_tree(sibling_path(bundle, "previous"));
  (void)remove_tree(sibling_path(bundle, "failed"));
}

}  // namespace tavex::apply
