#include "core/files/temporary_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/files/state_file.hpp"
#include "platform/os.hpp"

namespace tavex {

Result<TemporaryFile> TemporaryFile::create(std::filesystem::path path) {
  // Whatever has the name goes first and the file is made anew: a link put there would
  // otherwise carry the write outside the folder.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(Error::last_io());
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!file) return fail(Error::last_io());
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
