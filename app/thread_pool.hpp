#pragma once
// A fixed set of worker threads running queued jobs in order of arrival.
// submit() may be called from any thread, also from a job; the destructor runs the jobs still
// queued, then joins the threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavex::app {

class ThreadPool {
 public:
  // `name` names the threads ("{name} {index}") for debuggers and crash reports.
  ThreadPool(std::string name, size_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> job);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tavex::app
