#pragma once
// A named pipe in a test's folder, and a bounded wait for a call that might block on it: a shell
// that opens the pipe as if it were a file would wait for a writer or a reader for ever.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>

#include "tests/support/recording_responder.hpp"

namespace tavex {

class NamedPipe {
 public:
  explicit NamedPipe(std::filesystem::path path) : path_(std::move(path)) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
  }

  // Opens both ends at once, takes what was written and closes them: an open that waits for the
  // other side goes on, a write that waits for room gets it, and a read sees the end of the stream.
  void let_go() const {
    const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[64 * 1024];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
  }

  // Runs the call on a thread of its own. When it has not answered within 5 s it is blocked on
  // the pipe: the test fails, the pipe lets the call go so that nothing stays stuck, and the
  // answer that then comes is given back.
  std::optional<CallAnswer> call_within_bound(const std::function<std::optional<CallAnswer>()>& call) const {
    auto answer = std::async(std::launch::async, call);
    if (answer.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
      ADD_FAILURE() << "the call blocked on the named pipe " << path_;
      while (answer.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) let_go();
    }
    return answer.get();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tavex
