#pragma once
// A small tmpfs mounted by the test (which needs root) and filled to the last byte, to meet a
// real full volume. Unmounted when the test ends.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace tavex {

class FullVolume {
 public:
  FullVolume() {
    mount_point_ = dir_.path() / "volume";
    std::filesystem::create_directory(mount_point_);
    if (::mount("tavex-test", mount_point_.c_str(), "tmpfs", 0, "size=256k") != 0) {
      why_not_ = std::string("mounting a tmpfs is not permitted here: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~FullVolume() {
    if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
  }
  FullVolume(const FullVolume&) = delete;
  FullVolume& operator=(const FullVolume&) = delete;

  // Empty when the volume is mounted; otherwise why it could not be.
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return mount_point_; }

  // Writes a filler file until the volume answers ENOSPC; true when it did.
  bool fill() {
    const int fd = ::open((mount_point_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::vector<char> block(64 * 1024, 'f');
    bool full = false;
    for (int i = 0; i < 1024 && !full; ++i) {
      if (::write(fd, block.data(), block.size()) < 0) full = errno == ENOSPC;
    }
    ::close(fd);
    return full;
  }

 private:
  TempDir dir_;
  std::filesystem::path mount_point_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace tavex
