#pragma once
// A small tmpfs mounted by the test (which needs root) at a folder of its own, filled by the test
// and then made read-only, so that even root meets a rename that fails. Unmounted when the test
// ends.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace tavex {

class ReadOnlyVolume {
 public:
  explicit ReadOnlyVolume(const std::filesystem::path& mount_point) : mount_point_(mount_point) {
    std::filesystem::create_directories(mount_point_);
    if (::geteuid() != 0) {
      why_not_ = "mounting a tmpfs needs root";
    } else if (::mount("tavex-test", mount_point_.c_str(), "tmpfs", 0, "size=1m") != 0) {
      why_not_ = std::string("mounting a tmpfs is not permitted here: ") + std::strerror(errno);
    }
  }
  ~ReadOnlyVolume() {
    if (why_not_.empty()) ::umount2(mount_point_.c_str(), MNT_DETACH);
  }
  ReadOnlyVolume(const ReadOnlyVolume&) = delete;
  ReadOnlyVolume& operator=(const ReadOnlyVolume&) = delete;

  // Empty when the volume is mounted; otherwise why it could not be.
  const std::string& why_not() const { return why_not_; }
  // From now on nothing on the volume can change.
  bool freeze() { return ::mount(nullptr, mount_point_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

 private:
  std::filesystem::path mount_point_;
  std::string why_not_;
};

}  // namespace tavex
