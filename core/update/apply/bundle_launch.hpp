#pragma once
// Starting the program of an application bundle, Contents/MacOS/tavex, as a child process that
// outlives this one. Any thread.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace tavex::apply {

// Names the supervising process's id in a supervised child.
inline constexpr std::string_view kSupervisorVariable = "TAVEX_SUPERVISOR_PID";

// The program inside a bundle.
std::filesystem::path bundle_program(const std::filesystem::path& bundle);

// `base` without the supervisor variable, and with it set to `supervisor` in decimal when given.
std::vector<std::string> child_environment(const std::vector<std::string>& base, std::optional<pid_t> supervisor);

// A started child. Nothing happens to it when the handle goes: a confirmed new version keeps
// running after this process ends. One thread at a time.
class LaunchedChild {
 public:
  explicit LaunchedChild(pid_t pid) : pid_(pid) {}
  pid_t pid() const { return pid_; }
  // Whether it has exited, without blocking (reaping it when it has); io when that cannot be
  // asked.
  Result<bool> exited();
  // SIGKILL unless it has exited (a failure is ignored), then waits until it has ended.
  void kill_and_wait();

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// Starts the bundle's program with no arguments and the environment the shell was started with
// (not what it set for its media element and broker), without the supervisor variable, plus
// that variable set to this process's id when supervised; standard streams and working folder
// inherited. Io when it cannot be started.
Result<LaunchedChild> launch_bundle(const std::filesystem::path& bundle, bool supervised);

}  // namespace tavex::apply
