#include "core/files/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavex {
namespace {

constexpr mode_t kOwnerWriteSearch = S_IWUSR | S_IXUSR;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// A folder being emptied: its listing, and its name in the folder above (empty for the path).
struct Level {
  std::unique_ptr<DIR, DirCloser> listing;
  std::string name;
};

// Lets the owner remove the entries of the open folder. Where the mode cannot be changed (a
// folder of another user) it stays: the removal's own failure then says what stops it.
void allow_removal_in(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (st.st_mode & kOwnerWriteSearch) == kOwnerWriteSearch) return;
  (void)::fchmod(fd, (st.st_mode & 07777) | kOwnerWriteSearch);
}

// Opens the folder `name` inside `at` for emptying. A link at the name is never followed, and
// anything that is no folder fails with ENOTDIR or ELOOP before it is opened.
Result<Level> open_level(int at, const char* name, std::string stored_name) {
  const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(Error::last_io());
  allow_removal_in(fd);
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    const int failure = errno;
    ::close(fd);
    return fail(Error::io(failure));
  }
  return Level{std::unique_ptr<DIR, DirCloser>(listing), std::move(stored_name)};
}

// Removes a path that is no folder; a missing path, or one under a missing folder, is no failure.
Result<void> remove_entry(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return fail(Error::last_io());
  return {};
}

}  // namespace

Result<void> remove_tree(const std::filesystem::path& path) {
  std::vector<Level> levels;
  {
    Result<Level> top = open_level(AT_FDCWD, path.c_str(), {});
    if (!top) {
      const int failure = top.error().os_errno();
      if (failure == ENOENT) return {};
      if (failure == ENOTDIR || failure == ELOOP) return remove_entry(path);
      return fail(top.error());
    }
    levels.push_back(std::move(*top));
  }
  // Depth first, one listing per level: an emptied folder is removed from the one above, whose
  // listing then goes on where it was.
  while (!levels.empty()) {
    DIR* listing = levels.back().listing.get();
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) return fail(Error::last_io());
      const std::string name = std::move(levels.back().name);
      levels.pop_back();
      const int removed = levels.empty() ? ::rmdir(path.c_str())
                                         : ::unlinkat(::dirfd(levels.back().listing.get()), name.c_str(), AT_REMOVEDIR);
      if (removed != 0 && errno != ENOENT) return fail(Error::last_io());
      continue;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const int at = ::dirfd(listing);
    // Anything but a folder goes at once, a link as itself; a folder answers EISDIR.
    if (::unlinkat(at, entry->d_name, 0) == 0 || errno == ENOENT) continue;
    if (errno != EISDIR) return fail(Error::last_io());
    if (levels.size() == kMaxRemovalDepth) return fail(Error::io(ENAMETOOLONG));
    TAVEX_TRY(Level inner, open_level(at, entry->d_name, std::string(name)));
    levels.push_back(std::move(inner));
  }
  return {};
}

}  // namespace tavex
