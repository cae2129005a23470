/*
 * Runs queued jobs on a fixed set of named threads that share one mutex-guarded queue and a
 * condition variable.
 */
#include "app/thread_pool.hpp"

#include <fmt/format.h>

#include "platform/os.hpp"

namespace tavex::app {

ThreadPool::ThreadPool(std::string name, size_t threads) {
  for (size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this, label = fmt::format("{} {}", name, i)] {
      platform::name_this_thread(label);
      run();
    });
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so a worker between its check and its wait cannot miss the wake-up.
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
      // The queue is empty here only when stopping, so queued jobs are drained before a thread
      // exits.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs outside the lock, so other threads and submit go on, and a job may submit more.
    job();
  }
}

}  // namespace tavex::app
