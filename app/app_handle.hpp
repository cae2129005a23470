#pragma once
// The application handle that the entry hands to the setup step and every handler: the host,
// the task runtime and, once the setup step has registered it, the managed state.
// Main thread only, except where a member says otherwise.

#include <memory>

#include "app/shared.hpp"
#include "app/sync_calls.hpp"
#include "app/task_runtime.hpp"
#include "platform/host.hpp"

namespace tavex::app {

class AppHandle {
 public:
  AppHandle(platform::Host& host, TaskRuntime& tasks) : host_(host), tasks_(tasks) {}

  platform::Host& host() const { return host_; }
  TaskRuntime& tasks() const { return tasks_; }
  SyncCalls& sync_calls() { return sync_calls_; }

  // Registers the managed state; done once by the setup step.
  void manage(std::shared_ptr<Shared> shared) { shared_ = std::move(shared); }
  // The managed state, or nullptr before the setup step registered it.
  const std::shared_ptr<Shared>& try_state() const { return shared_; }
  // The managed state; fatal "state() called before manage() for tavex::Shared" when absent.
  Shared& state() const;

 private:
  platform::Host& host_;
  TaskRuntime& tasks_;
  SyncCalls sync_calls_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavex::app
