#include "core/files/state_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/base/unique_fd.hpp"
#include "core/files/file_io.hpp"

namespace tavex {

std::filesystem::path state_temp_path(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp += ".tmp";
  return temp;
}

Result<void> write_state_file(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path temp = state_temp_path(target);
  UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode));
  if (!file) return fail(Error::last_io());
  TAVEX_CHECK(write_all(file.get(), bytes, Error::io));
  if (::close(file.release()) != 0) return fail(Error::last_io());
  if (std::rename(temp.c_str(), target.c_str()) != 0) return fail(Error::last_io());
  return {};
}

Result<std::optional<std::string>> read_state_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(Error::last_io());
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const Error error = Error::last_io();
      ::close(fd);
      return fail(error);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

}  // namespace tavex
