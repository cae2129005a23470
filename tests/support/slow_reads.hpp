#pragma once
// Reads of one file made slow by the kernel itself, as a drive spinning up or a network mount
// makes them: a fanotify listener of the test holds every read of the file (a permission event)
// for `delay` before it lets the read go on. Reads from the `failing_from`-th on (counted from 1)
// are refused instead, so the reader sees EPERM. The reader needs no seam of its own: the file
// is a plain file, read with plain pread.
//
// Needs CAP_SYS_ADMIN (fanotify's permission events): without it available() is false, and the
// test says so and skips. The destructor lets every held read go and stops the listener.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <thread>

#include "core/base/unique_fd.hpp"

namespace tavex {

class SlowReads {
 public:
  SlowReads(const std::filesystem::path& file, std::chrono::milliseconds delay,
            size_t failing_from = std::numeric_limits<size_t>::max());
  ~SlowReads();
  SlowReads(const SlowReads&) = delete;
  SlowReads& operator=(const SlowReads&) = delete;

  bool available() const { return static_cast<bool>(listener_); }
  // How many reads of the file the listener has seen so far.
  size_t reads() const { return reads_.load(); }

 private:
  void listen();

  std::chrono::milliseconds delay_;
  size_t failing_from_;
  UniqueFd listener_;
  UniqueFd stop_;
  std::atomic<size_t> reads_{0};
  std::thread thread_;
};

}  // namespace tavex
