#include "core/update/apply/archive_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

#include "core/base/unique_fd.hpp"
#include "core/files/file_io.hpp"
#include "core/files/remove_tree.hpp"
#include "core/text/utf8.hpp"

namespace tavex::apply {
namespace {

constexpr size_t kReadBlock = 1 << 20;

struct ReaderCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

Error archive_failure(archive* a, std::string_view fallback) {
  const char* text = archive_error_string(a);
  return Error::io_message(text != nullptr ? text : std::string(fallback));
}

bool has_app_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "app";
}

// The member's name as the archive records it, bytes unchanged.
std::string raw_name(const char* mbs, const char* utf8) {
  if (mbs != nullptr) return mbs;
  return utf8 != nullptr ? utf8 : "";
}

// What the unpack recreates: folders, regular files and links. A hard link's own type is not
// recorded (the tar reader leaves it zero); a FIFO or a device node is never made.
bool recreated_kind(archive_entry* entry) {
  if (archive_entry_hardlink(entry) != nullptr) return true;
  const auto type = archive_entry_filetype(entry);
  return type == AE_IFDIR || type == AE_IFREG || type == AE_IFLNK;
}

// Whether the name steps through "." or an empty component, which the disk writer would fold
// away: its deferred folder fix-ups then reopen a name like "d/." after a later member may have
// made "d" a link. One leading "./" (as `tar -C dir .` writes every name) and a folder's
// trailing "/" are no components; the folder "./" or "." alone is the staging folder itself.
bool has_empty_or_dot_component(std::string_view name, bool folder) {
  if (folder && (name == "./" || name == ".")) return false;
  if (name.starts_with("./")) name.remove_prefix(2);
  if (folder && name.ends_with('/')) name.remove_suffix(1);
  for (;;) {
    const size_t slash = name.find('/');
    const std::string_view component = name.substr(0, slash);
    if (component.empty() || component == ".") return true;
    if (slash == std::string_view::npos) return false;
    name.remove_prefix(slash + 1);
  }
}

// Names are set below the staging folder's resolved path, which holds no link, so the secure
// checks of the disk writer see every link that a member could write through.
Result<void> place_below(const std::string& root, archive_entry* entry) {
  const std::string name = raw_name(archive_entry_pathname(entry), archive_entry_pathname_utf8(entry));
  if (!recreated_kind(entry))
    return fail(Error::io_message(fmt::format("Not a folder, file or link: {}", utf8::lossy(name))));
  if (name.starts_with('/')) return fail(Error::io_message(fmt::format("Path is absolute: {}", utf8::lossy(name))));
  if (has_empty_or_dot_component(name, archive_entry_filetype(entry) == AE_IFDIR))
    return fail(Error::io_message(fmt::format("Path contains an empty or '.' component: {}", utf8::lossy(name))));
  archive_entry_copy_pathname(entry, fmt::format("{}/{}", root, name).c_str());
  if (const char* link = archive_entry_hardlink(entry); link != nullptr) {
    if (link[0] == '/') return fail(Error::io_message(fmt::format("Link target is absolute: {}", utf8::lossy(link))));
    archive_entry_copy_hardlink(entry, fmt::format("{}/{}", root, link).c_str());
  }
  archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
  return {};
}

Result<void> copy_data(archive* reader, archive* writer) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int rc = archive_read_data_block(reader, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) return {};
    if (rc < ARCHIVE_WARN) return fail(archive_failure(reader, "the tar archive cannot be read"));
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN)
      return fail(archive_failure(writer, "a member cannot be written"));
  }
}

Result<void> extract(int fd, bool gzip, const std::string& root) {
  std::unique_ptr<archive, ReaderCloser> reader(archive_read_new());
  std::unique_ptr<archive, WriterCloser> writer(archive_write_disk_new());
  if (!reader || !writer) return fail(Error::io_message("cannot start the tar reader"));
  archive_read_support_format_tar(reader.get());
  if (gzip) archive_read_support_filter_gzip(reader.get());
  // The staging folder is always new, so nothing in it is ever to be replaced: a member whose
  // name is taken (a folder that a later link would stand in for) stays as the first one made it.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_fd(reader.get(), fd, kReadBlock) != ARCHIVE_OK)
    return fail(archive_failure(reader.get(), "the tar archive cannot be read"));
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return fail(archive_failure(reader.get(), "the tar archive cannot be read"));
    TAVEX_CHECK(place_below(root, entry));
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
      return fail(archive_failure(writer.get(), "a member cannot be written"));
    if (archive_entry_size(entry) > 0) TAVEX_CHECK(copy_data(reader.get(), writer.get()));
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
      return fail(archive_failure(writer.get(), "a member cannot be written"));
  }
  if (archive_write_close(writer.get()) < ARCHIVE_WARN)
    return fail(archive_failure(writer.get(), "the unpacked folders cannot be finished"));
  return {};
}

// The staging folder's resolved path opened as a folder, never through a link at that name.
Result<UniqueFd> open_staging(const std::string& root) {
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(Error::last_io());
  return fd;
}

// The root's entries as they are, links not followed, from the staging folder opened anew: it
// must still be the folder `made` that was created for the unpack (held open all along, so its
// identity cannot pass to another folder), not a link or a folder put in its place.
Result<std::vector<RootEntry>> list_root(const std::string& root, const UniqueFd& made) {
  TAVEX_TRY(UniqueFd fd, open_staging(root));
  struct stat now {};
  struct stat created {};
  if (::fstat(fd.get(), &now) != 0 || ::fstat(made.get(), &created) != 0) return fail(Error::last_io());
  if (now.st_dev != created.st_dev || now.st_ino != created.st_ino)
    return fail(Error::io_message("the staging folder was replaced during the unpack"));
  const int dir_fd = fd.get();
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(dir_fd));
  if (!dir) return fail(Error::last_io());
  fd.release();  // closed with the listing
  std::vector<RootEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(Error::last_io());
      return entries;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(Error::last_io());
    entries.push_back({std::string(name), S_ISDIR(st.st_mode)});
  }
}

}  // namespace

Result<size_t> check_archive_root(const std::vector<RootEntry>& entries) {
  size_t found = 0;
  size_t bundles = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const RootEntry& entry = entries[i];
    if (entry.folder && has_app_extension(entry.name)) {
      ++bundles;
      found = i;
    } else if (!entry.name.starts_with("._")) {
      return fail(Error::integrity(fmt::format("archive root has {}", utf8::lossy(entry.name))));
    }
  }
  if (bundles != 1) return fail(Error::integrity(fmt::format("archive holds {} bundles", bundles)));
  return found;
}

Result<std::filesystem::path> unpack_archive(const std::filesystem::path& archive_path,
                                             const std::filesystem::path& staging) {
  TAVEX_CHECK(remove_tree(staging));
  std::error_code failure;
  std::filesystem::create_directories(staging, failure);
  if (failure) return fail(Error::io(failure.value()));
  const std::filesystem::path root = std::filesystem::canonical(staging, failure);
  if (failure) return fail(Error::io(failure.value()));
  TAVEX_TRY(const UniqueFd made, open_staging(root.native()));

  TAVEX_TRY(const OpenedFile opened, open_regular(archive_path, O_RDONLY));
  const int fd = opened.fd.get();
  unsigned char magic[2] = {0, 0};
  const ssize_t got = ::pread(fd, magic, sizeof magic, 0);
  if (got < 0) return fail(Error::last_io());
  const bool gzip = got == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
  TAVEX_CHECK(extract(fd, gzip, root.native()));

  TAVEX_TRY(const std::vector<RootEntry> entries, list_root(root.native(), made));
  TAVEX_TRY(const size_t bundle, check_archive_root(entries));
  return staging / entries[bundle].name;
}

}  // namespace tavex::apply
