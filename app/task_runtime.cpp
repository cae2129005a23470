/*
 * Sends tasks to a four-thread worker pool and blocking jobs to a sixteen-thread pool, turning an
 * exception thrown by a job into a failure message that carries a task number.
 */
#include "app/task_runtime.hpp"

#include <fmt/format.h>

#include <atomic>
#include <exception>

namespace tavex::app {
namespace {
std::atomic<uint64_t> next_task_id{1};
}  // namespace

TaskRuntime::TaskRuntime() : blocking_("blocking", 16), workers_("tasks", 4) {}

void TaskRuntime::spawn(std::function<void()> task) { workers_.submit(std::move(task)); }

void TaskRuntime::spawn_blocking(std::function<void()> job, std::function<void(std::string)> on_failure) {
  // fetch_add returns the previous value, so the numbers run 1, 2, 3 across every runtime in the
  // process.
  const uint64_t id = next_task_id.fetch_add(1);
  blocking_.submit([id, job = std::move(job), on_failure = std::move(on_failure)] {
    try {
      job();
    } catch (const std::exception& e) {
      on_failure(fmt::format("task {} panicked with message \"{}\"", id, e.what()));
    } catch (...) {
      on_failure(fmt::format("task {} panicked", id));
    }
  });
}

}  // namespace tavex::app
