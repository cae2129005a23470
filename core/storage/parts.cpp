/*
 * Each call first turns the page-given name into a path with part_path, so check_file_name vets
 * every name before any system call; then it does one system call or file_io helper on that path
 * and keeps nothing afterwards.
 */
#include "core/storage/parts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files/file_io.hpp"
#include "core/files/file_name.hpp"
#include "core/files/state_file.hpp"
#include "core/base/unique_fd.hpp"

namespace tavex::parts {

Result<std::filesystem::path> part_path(const std::filesystem::path& folder, std::string_view name) {
  TAVEX_TRY(std::string checked, check_file_name(name));
  return folder / checked;
}

Result<void> write_at(const std::filesystem::path& folder, std::string_view name, uint64_t offset,
                      std::string_view bytes) {
  TAVEX_TRY(const std::filesystem::path path, part_path(folder, name));
  // O_NOFOLLOW makes the open fail on a link at the name rather than write where it points, and
  // without O_TRUNC every byte outside the written range stays as it was.
  TAVEX_TRY(const OpenedFile file, open_regular(path, O_RDWR | O_CREAT | O_NOFOLLOW));
  TAVEX_CHECK(seek_to(file.fd.get(), offset));
  return write_all(file.fd.get(), bytes);
}

Result<FileSpan> read_range(const std::filesystem::path& folder, std::string_view name, uint64_t offset,
                            uint64_t length) {
  TAVEX_TRY(const std::filesystem::path path, part_path(folder, name));
  TAVEX_TRY(std::optional<FileSpan> span, open_span(path, offset, length, O_NOFOLLOW));
  // A nullopt from open_span becomes an empty span here.
  return span ? std::move(*span) : FileSpan{};
}

Result<void> remove_part(const std::filesystem::path& folder, std::string_view name) {
  TAVEX_TRY(const std::filesystem::path path, part_path(folder, name));
  // unlink removes a link itself, never its target, and an already missing name counts as done.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(Error::last_io());
  return {};
}

Result<std::optional<uint64_t>> file_len(const std::filesystem::path& folder, std::string_view name) {
  TAVEX_TRY(const std::filesystem::path path, part_path(folder, name));
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW stats the link itself, so the S_ISLNK test below can see it.
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<uint64_t>();
    return fail(Error::last_io());
  }
  if (S_ISLNK(st.st_mode)) return fail(not_a_regular_file());
  return std::optional<uint64_t>(static_cast<uint64_t>(st.st_size));
}

}  // namespace tavex::parts
