#include "core/files/temporary_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/files/file_io.hpp"
#include "platform/os.hpp"

namespace tavex {

Result<TemporaryFile> TemporaryFile::create(std::filesystem::path path) {
  TAVEX_TRY(UniqueFd file, create_anew(path));
  return TemporaryFile(std::move(path), std::move(file));
}

TemporaryFile::~TemporaryFile() {
  if (placed_ || path_.empty()) return;
  file_.reset();
  ::unlink(path_.c_str());
}

Result<void> TemporaryFile::finish() {
  TAVEX_CHECK(platform::full_sync(file_.get()));
  // A failing close may mean a write never reached the disk: it is a failure, not a detail.
  if (::close(file_.release()) != 0 && errno != EINTR) return fail(Error::last_io());
  return {};
}

Result<void> TemporaryFile::put_in_place(const std::filesystem::path& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) return fail(Error::last_io());
  placed_ = true;
  return {};
}

}  // namespace tavex
