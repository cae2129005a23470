#pragma once
// A count of things that run on their own, such as detached threads, that others can wait to
// see reach zero. Each one leaves as its last step, so a waiter that saw zero also sees all that
// they did before. Any thread may call every member.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tavex {

class LiveCount {
 public:
  void enter() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void leave() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) zero_.notify_all();
  }
  // True once the count is zero; false when the time ran out first.
  bool wait_for_zero(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return zero_.wait_for(lock, timeout, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  size_t count_ = 0;
};

}  // namespace tavex
