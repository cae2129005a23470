/*
 * Thin loops over the POSIX calls. Reads and writes retry on EINTR, and every open goes through
 * open_regular, which checks the type on the open descriptor. The span functions build on
 * open_for_reading, so that read_span can fetch with pread.
 */
#include "core/files/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/files/state_file.hpp"

namespace tavex {

Result<void> seek_to(int fd, uint64_t offset) {
  // lseek takes a signed off_t, and an offset above its maximum would turn negative in the cast,
  // so it is refused first as EINVAL.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return fail(Error::io(EINVAL));
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return fail(Error::last_io());
  return {};
}

Result<size_t> read_some(int fd, std::span<char> buffer) {
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // Here n is not negative, so the cast keeps its value; 0 means the end of the file.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(Error::last_io());
  }
}

Result<void> write_all(int fd, std::string_view bytes, Error (*conversion)(int os_errno)) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(conversion(errno));
    }
    // A write that moves no bytes would otherwise loop forever, so it counts as a failure.
    if (n == 0) return fail(Error::io_message("failed to write whole buffer"));
    done += static_cast<size_t>(n);
  }
  return {};
}

Result<UniqueFd> create_anew(const std::filesystem::path& path) {
  // ENOENT only means that nothing was there; O_EXCL then fails the open if something appeared in
  // between, instead of reusing it.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(Error::last_io());
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!file) return fail(Error::last_io());
  return file;
}

Error not_a_regular_file() { return Error::io_message("not a regular file"); }

Result<OpenedFile> open_regular(const std::filesystem::path& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, kFileMode));
  if (!fd) {
    // With O_NOFOLLOW, ELOOP is the link at the name itself.
    if (errno == ELOOP && (flags & O_NOFOLLOW) != 0) return fail(not_a_regular_file());
    return fail(Error::last_io());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(Error::last_io());
  // The type is taken from the descriptor, so it is that of the file actually opened, not of
  // whatever the name points to later.
  if (S_ISDIR(st.st_mode)) return fail(Error::io(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(not_a_regular_file());
  const int status = ::fcntl(fd.get(), F_GETFL);
  // Masking the flags just read drops only O_NONBLOCK and keeps the other status flags.
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return fail(Error::last_io());
  return OpenedFile{std::move(fd), static_cast<uint64_t>(st.st_size)};
}

Result<std::optional<OpenedFile>> open_for_reading(const std::filesystem::path& path, int extra_flags) {
  auto opened = open_regular(path, O_RDONLY | extra_flags);
  if (!opened) {
    if (opened.error().os_errno() == ENOENT) return std::optional<OpenedFile>();
    return fail(std::move(opened).error());
  }
  return std::optional<OpenedFile>(std::move(*opened));
}

Result<std::optional<FileSpan>> open_span(const std::filesystem::path& path, uint64_t offset, uint64_t length,
                                          int extra_flags) {
  TAVEX_TRY(std::optional<OpenedFile> opened, open_for_reading(path, extra_flags));
  if (!opened) return std::optional<FileSpan>();
  if (offset >= opened->size || length == 0) return std::optional<FileSpan>(FileSpan{});
  // The check above keeps size - offset from wrapping: a 10-byte file with offset 4 and length 100
  // gives 6 bytes.
  const uint64_t wanted = std::min({length, opened->size - offset, kMaxReadSpan});
  return std::optional<FileSpan>(FileSpan{std::move(opened->fd), offset, wanted});
}

Result<std::string> read_span(const FileSpan& span) {
  std::string out;
  int failure = 0;
  bool ended_early = false;
  // g++ 12's library may hand the operation more room than asked for: read only the span.
  const auto count = static_cast<size_t>(span.length);
  out.resize_and_overwrite(count, [&](char* buffer, size_t) {
    size_t done = 0;
    while (done < count) {
      // pread reads at an absolute offset and leaves the descriptor's position unchanged.
      const ssize_t n = ::pread(span.fd.get(), buffer + done, count - done, static_cast<off_t>(span.offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = errno;
        break;
      }
      if (n == 0) {
        ended_early = true;
        break;
      }
      done += static_cast<size_t>(n);
    }
    // The returned count becomes the string's final size, so after a failure the string holds only
    // what was read.
    return done;
  });
  if (failure != 0) return fail(Error::io(failure));
  if (ended_early) return fail(Error::io_message("failed to fill whole buffer"));
  return out;
}

}  // namespace tavex
