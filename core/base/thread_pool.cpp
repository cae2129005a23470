/*
 * A fixed set of named threads takes jobs from one shared queue under one mutex. submit appends a
 * job and wakes one thread; the destructor sets the stop flag, wakes every thread and joins them
 * all.
 */
#include "core/base/thread_pool.hpp"

#include <pthread.h>

#include <fmt/format.h>

namespace tavex {

ThreadPool::ThreadPool(std::string name, size_t threads) {
  for (size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { run(); });
    // Linux limits thread names to 15 bytes.
    const std::string label = fmt::format("{} {}", name, i).substr(0, 15);
    // For example, pool name "download pool" and thread 12 give "download pool 12", 16 bytes,
    // which is cut to "download pool 1".
    pthread_setname_np(threads_.back().native_handle(), label.c_str());
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void ThreadPool::run() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The queue is only empty here once stopping is set, so a stopping pool still runs every job
      // already queued before its threads return.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace tavex
