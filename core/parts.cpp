/*
 * Reads and writes files named directly in a storage folder by byte offset. Every function passes
 * the name through part_path, which runs check_file_name and joins the result to the folder, then
 * works on the file with POSIX calls. write_at writes at any offset and creates the file when
 * needed, read_range returns a bounded slice, and file_len and remove_part treat a missing file as
 * absent rather than as a failure.
 */
#include "core/parts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/file_name.hpp"
#include "core/state_file.hpp"
#include "core/unique_fd.hpp"

namespace tavex::parts {
namespace {

// Moves to an offset counted from the start; offsets past the signed range fail like lseek does.
Result<void> seek_to(int fd, uint64_t offset) {
  // off_t is signed, so a larger offset would turn negative in the cast; on a 64-bit off_t, 2^63
  // is refused with EINVAL.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return fail(Error::io(EINVAL));
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return fail(Error::last_io());
  return {};
}

}  // namespace

Result<std::filesystem::path> part_path(const std::filesystem::path& folder, std::string_view name) {
  TAVEX_TRY(std::string checked, check_file_name(name));
  return folder / checked;
}

Result<void> write_at(const std::filesystem::path& folder, std::string_view name, uint64_t offset,
                      std::string_view bytes) {
  TAVEX_TRY(const std::filesystem::path path, part_path(folder, name));
  // Without O_TRUNC the bytes outside the written range stay; writing past the end leaves a gap
  // that reads as zeros.
  UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode));
  if (file.get() < 0) return fail(Error::last_io());
  TAVEX_CHECK(seek_to(file.get(), offset));
  size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from where it stopped, and an
  // interrupted call is retried.
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_content_io());
    }
    // A write of zero bytes would loop forever, so it is a failure.
    if (n == 0) return fail(Error::io_message("failed to write whole buffer"));
    done += static_cast<size_t>(n);
  }
  return {};
}

Result<std::string> read_range(const std::filesystem::path& folder, std::string_view name, uint64_t offset,
                               uint64_t length) {
  TAVEX_TRY(const std::filesystem::path path, part_path(folder, name));
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    // A missing file gives an empty string, the same answer as an offset at or past the end.
    if (errno == ENOENT) return std::string();
    return fail(Error::last_io());
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail(Error::last_io());
  const auto size = static_cast<uint64_t>(st.st_size);
  if (offset >= size) return std::string();
  TAVEX_CHECK(seek_to(file.get(), offset));
  // A file of 100 bytes read at offset 90 for 50 bytes gives wanted 10.
  const uint64_t wanted = std::min(length, size - offset);
  std::string out;
  int failure = 0;
  bool ended_early = false;
  // g++ 12's library may hand the operation more room than asked for: read only `wanted`.
  const auto count = static_cast<size_t>(wanted);
  // resize_and_overwrite keeps only the first `done` bytes returned by the operation.
  out.resize_and_overwrite(count, [&](char* buffer, size_t) {
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::read(file.get(), buffer + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = errno;
        break;
      }
      // A read of zero bytes means the file ended before `count` bytes, which can happen when it
      // shrank after fstat.
      if (n == 0) {
        ended_early = true;
        break;
      }
      done += static_cast<size_t>(n);
    }
    return done;
  });
  if (failure != 0) return fail(Error::io(failure));
  if (ended_early) return fail(Error::io_message("failed to fill whole buffer"));
  return out;
}

Result<void> remove_part(const std::filesystem::path& folder, std::string_view name) {
  TAVEX_TRY(const std::filesystem::path path, part_path(folder, name));
  // ENOENT is accepted, so removing a missing file succeeds.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(Error::last_io());
  return {};
}

Result<std::optional<uint64_t>> file_len(const std::filesystem::path& folder, std::string_view name) {
  TAVEX_TRY(const std::filesystem::path path, part_path(folder, name));
  struct stat st {};
  // stat follows links, so a link gives its target's length.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<uint64_t>();
    return fail(Error::last_io());
  }
  return std::optional<uint64_t>(static_cast<uint64_t>(st.st_size));
}

}  // namespace tavex::parts
