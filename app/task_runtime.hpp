#pragma once
// The asynchronous runtime of the task commands: a few workers that run the tasks, and a larger
// blocking pool for their heavy jobs (hashing, import, the update check, download and apply).
// All members may be called from any thread.

#include <cstddef>
#include <functional>
#include <string>

#include "app/thread_pool.hpp"

namespace tavex::app {

class TaskRuntime {
 public:
  TaskRuntime();

  // Runs a task on a worker; nobody waits for it.
  void spawn(std::function<void()> task);

  // Runs a blocking job. `done` receives nothing on success, or the runtime's description of
  // the failure when the job ended abnormally (threw); it runs on the blocking thread.
  void spawn_blocking(std::function<void()> job, std::function<void(std::string failure)> on_failure);

 private:
  ThreadPool blocking_;  // declared first, so workers (which submit to it) stop first
  ThreadPool workers_;
};

}  // namespace tavex::app
