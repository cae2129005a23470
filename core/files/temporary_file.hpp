#pragma once
// A file written beside its target and put in place by a rename once it is complete and on
// stable storage. Unless it was put in place, it is closed and removed when the value goes away,
// so no failure leaves it behind (a failure of that removal is ignored). One thread at a time.

#include <filesystem>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/unique_fd.hpp"

namespace tavex {

class TemporaryFile {
 public:
  // Creates the file write-only (mode 0666 less the umask) in place of whatever has its name; io.
  static Result<TemporaryFile> create(std::filesystem::path path);
  ~TemporaryFile();
  TemporaryFile(TemporaryFile&& other) noexcept
      : path_(std::exchange(other.path_, {})), file_(std::move(other.file_)), placed_(other.placed_) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;

  int fd() const { return file_.get(); }
  // Syncs the content to stable storage (no_space or io) and closes the file (io).
  Result<void> finish();
  // Renames the finished file over the target, replacing a file there (io).
  Result<void> put_in_place(const std::filesystem::path& target);

 private:
  TemporaryFile(std::filesystem::path path, UniqueFd file) : path_(std::move(path)), file_(std::move(file)) {}

  std::filesystem::path path_;
  UniqueFd file_;
  bool placed_ = false;
};

}  // namespace tavex
