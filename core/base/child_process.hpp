#pragma once
// Running another program directly (never through a shell). Any thread may call these, except
// keep_start_environment().

#include <string>
#include <vector>

#include "core/base/error.hpp"

namespace tavex {

struct ExitStatus {
  bool exited = true;  // false: ended by a signal
  int code = 0;        // the exit code, or the signal number
  bool success() const { return exited && code == 0; }
  // "exit status: 1" or "signal: 9".
  std::string describe() const;
};

// The program and its arguments as a launch failure names them: each quoted, blank-separated.
std::string command_line(const std::vector<std::string>& argv);

// Keeps the process's environment as it is now for every program started here. The entry calls
// it first, before the shell sets variables meant only for the web view's own child processes
// (the media element's plug-in path, the asset broker's name), which a browser or any other
// program started for the user must not inherit. Without it, programs get the environment as
// it is when they start.
void keep_start_environment();

// Starts argv[0] (looked up in PATH when it has no "/") with the other arguments, standard
// input, output and error on the null device, the kept environment, every signal at its default
// disposition and none blocked (the shell itself ignores SIGPIPE), and waits until it ends. Io
// when it cannot start.
Result<ExitStatus> run_to_exit(const std::vector<std::string>& argv);

}  // namespace tavex
