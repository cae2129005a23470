/*
 * Carries out the file operations a page may ask for inside a granted folder. Each public function
 * first turns the page's relative path into a full path through resolve_path, then works on it
 * with plain POSIX and std::filesystem calls. Whole-file writes go through a TemporaryFile beside
 * the target that is synced, closed and renamed over it, while append_at writes in place once the
 * offset matches the current size. Writes and renames first make the missing folders between the
 * root and the target with make_parent_folders. A missing path gives nullopt in stat_file, an
 * empty list in list_folder and success in remove_path.
 */
#include "core/folders/folder_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/files/file_io.hpp"
#include "core/folders/folder_paths.hpp"
#include "core/files/state_file.hpp"
#include "core/files/temporary_file.hpp"
#include "core/base/unique_fd.hpp"
#include "core/text/utf8.hpp"

namespace tavex::folders {
namespace {

Error io_from(const std::error_code& error) { return Error::io(error.value()); }

// Makes the missing folders between the granted folder and the target, from the root down, one
// at a time: the root and what lies above it are never made, so a grant whose folder went stays
// gone. `rel` has passed the path rule: its pieces are plain names.
Result<void> make_parent_folders(const std::filesystem::path& root, std::string_view rel) {
  // One piece is added per slash found, so the last piece of rel, the target's own name, is never
  // made: root "/r" with rel "a/b/c.txt" makes "/r/a", then "/r/a/b".
  std::string folder = root.native();
  for (size_t start = 0, slash = rel.find('/'); slash != std::string_view::npos;
       start = slash + 1, slash = rel.find('/', start)) {
    folder += '/';
    folder += rel.substr(start, slash - start);
    // EEXIST passes, so a folder already there is fine; a file at that name also passes here and
    // makes the later open or rename fail instead.
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) return fail(Error::last_io());
  }
  return {};
}

// Closes a listing when it ends, whichever way it ends.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Result<std::optional<uint64_t>> stat_file(const std::filesystem::path& root, std::string_view rel) {
  TAVEX_TRY(const std::filesystem::path path, resolve_path(root, rel));
  struct stat st {};
  // lstat, not stat, so a link at the final name is not a regular file and gives nullopt, never
  // its target's size.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<uint64_t>();
    return fail(Error::last_io());
  }
  if (!S_ISREG(st.st_mode)) return std::optional<uint64_t>();
  return std::optional<uint64_t>(static_cast<uint64_t>(st.st_size));
}

Result<std::vector<FileEntry>> list_folder(const std::filesystem::path& root, std::string_view rel) {
  TAVEX_TRY(const std::filesystem::path path, resolve_path(root, rel));
  // O_DIRECTORY makes a regular file fail with ENOTDIR, which is io rather than an empty listing;
  // the descriptor is also used by fstatat below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::vector<FileEntry>();
    return fail(Error::last_io());
  }
  // On success fdopendir takes over fd, so DirCloser's closedir closes it; on failure the
  // descriptor is still open and is closed by hand.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    const int failure = errno;
    ::close(fd);
    return fail(Error::io(failure));
  }
  std::vector<FileEntry> entries;
  while (true) {
    // readdir returns null both at the end and on failure; only a nonzero errno, cleared before
    // each call, tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(Error::last_io());
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Relative to the folder's descriptor and without following links, so a link is seen as a link
    // and falls through both branches below, as do devices, sockets and fifos.
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(Error::last_io());
    if (S_ISDIR(st.st_mode)) {
      entries.push_back({utf8::lossy(name), "directory"});
    } else if (S_ISREG(st.st_mode)) {
      entries.push_back({utf8::lossy(name), "file"});
    }
  }
  // Names compare by their char values; stable_sort keeps equal names in the order readdir gave
  // them.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
  return entries;
}

json::Ordered entries_json(const std::vector<FileEntry>& entries) {
  // Made an explicit array so an empty listing still gives an array.
  json::Ordered out = json::Ordered::array();
  for (const FileEntry& entry : entries) {
    json::Ordered item = json::Ordered::object();
    item["name"] = entry.name;
    item["kind"] = entry.kind;
    out.push_back(std::move(item));
  }
  return out;
}

Result<std::optional<FileSpan>> read_range(const std::filesystem::path& root, std::string_view rel, uint64_t offset,
                                           uint64_t length) {
  TAVEX_TRY(const std::filesystem::path path, resolve_path(root, rel));
  return open_span(path, offset, length);
}

Result<void> write_file(const std::filesystem::path& root, std::string_view rel, std::string_view bytes) {
  TAVEX_TRY(const std::filesystem::path target, resolve_path(root, rel));
  // The rename would refuse a folder anyway; refusing first keeps the part file of the granted
  // folder itself, which would lie beside it, from ever touching what is outside.
  std::error_code unreadable;
  // symlink_status does not follow a link at the target, and the error_code overload keeps a
  // missing or unreadable target from throwing; such a target is not a folder here.
  if (rel == "." || std::filesystem::is_directory(std::filesystem::symlink_status(target, unreadable))) {
    return fail(Error::io(EISDIR));
  }
  TAVEX_CHECK(make_parent_folders(root, rel));
  // The part file lies in the target's own folder, so the final rename stays within one file
  // system: "/r/a/notes.txt" gives "/r/a/notes.txt.part".
  std::filesystem::path part = target;
  part += ".part";
  // Any failing step below returns early and drops file, whose destructor unlinks the part file;
  // the target is untouched until put_in_place.
  TAVEX_TRY(TemporaryFile file, TemporaryFile::create(part));
  TAVEX_CHECK(write_all(file.fd(), bytes));
  // The content is synced and closed before the rename, so the target's name never points at
  // content that has not reached the disk.
  TAVEX_CHECK(file.finish());
  return file.put_in_place(target);
}

Result<void> append_at(const std::filesystem::path& root, std::string_view rel, uint64_t offset,
                       std::string_view bytes) {
  TAVEX_TRY(const std::filesystem::path target, resolve_path(root, rel));
  // Opened for writing, the granted folder itself would become a file where the folder was.
  if (rel == ".") return fail(Error::io(EISDIR));
  TAVEX_CHECK(make_parent_folders(root, rel));
  // A missing target counts as 0 bytes, so the first append must name offset 0.
  uint64_t current = 0;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    current = static_cast<uint64_t>(st.st_size);
  } else if (errno != ENOENT) {
    return fail(Error::last_io());
  }
  // The offset must equal the size exactly: a file of 10 bytes accepts only offset 10, and 9 or 11
  // is refused before anything is opened.
  if (offset != current) {
    return fail(Error::refused(fmt::format("{}: write at {}, but the file holds {} bytes", rel, offset, current)));
  }
  TAVEX_TRY(const OpenedFile file, open_regular(target, O_WRONLY | O_CREAT));
  TAVEX_CHECK(seek_to(file.fd.get(), offset));
  return write_all(file.fd.get(), bytes);
}

Result<void> rename_file(const std::filesystem::path& root, std::string_view from, std::string_view to) {
  TAVEX_TRY(const std::filesystem::path source, resolve_path(root, from));
  TAVEX_TRY(const std::filesystem::path target, resolve_path(root, to));
  // Only the folders above the destination are made; a missing source makes the rename fail with
  // ENOENT.
  TAVEX_CHECK(make_parent_folders(root, to));
  if (::rename(source.c_str(), target.c_str()) != 0) return fail(Error::last_io());
  return {};
}

Result<void> remove_path(const std::filesystem::path& root, std::string_view rel) {
  TAVEX_TRY(const std::filesystem::path path, resolve_path(root, rel));
  struct stat st {};
  // lstat, so a link to a folder is unlinked below rather than emptied through remove_all.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(Error::last_io());
  }
  if (S_ISDIR(st.st_mode)) {
    std::error_code error;
    // The error_code overload reports a failure instead of throwing; whatever was removed before
    // it stays removed.
    std::filesystem::remove_all(path, error);
    if (error) return fail(io_from(error));
    return {};
  }
  if (::unlink(path.c_str()) != 0) return fail(Error::last_io());
  return {};
}

}  // namespace tavex::folders
