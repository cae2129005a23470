/*
 * Writes state files through a temporary file and a rename, so that a reader sees either the old
 * content or the new one, and reads them back whole.
 */
#include "core/files/state_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core/base/unique_fd.hpp"
#include "core/files/file_io.hpp"

namespace tavex {

std::filesystem::path state_temp_path(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  // += appends to the text of the last component, where / would add a component.
  temp += ".tmp";
  return temp;
}

Result<void> write_state_file(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path temp = state_temp_path(target);
  TAVEX_TRY(UniqueFd file, create_anew(temp));
  TAVEX_CHECK(write_all(file.get(), bytes, Error::io));
  // Closing the descriptor here, after release so that it is not closed twice, lets a failure of
  // close be reported before the rename.
  if (::close(file.release()) != 0) return fail(Error::last_io());
  if (std::rename(temp.c_str(), target.c_str()) != 0) return fail(Error::last_io());
  return {};
}

Result<std::optional<std::string>> read_state_file(const std::filesystem::path& path) {
  TAVEX_TRY(std::optional<OpenedFile> opened, open_for_reading(path));
  if (!opened) return std::optional<std::string>();
  std::string content;
  char buffer[16384];
  for (;;) {
    TAVEX_TRY(const size_t n, read_some(opened->fd.get(), buffer));
    if (n == 0) break;
    content.append(buffer, n);
  }
  return std::optional<std::string>(std::move(content));
}

}  // namespace tavex
