#pragma once
// Running another program directly (never through a shell). Any thread may call these, except
// keep_start_environment().

#include <sys/types.h>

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

// The kept environment's entries ("NAME=value"), or the process's as it is now when none was
// kept.
std::vector<std::string> start_environment();

// Starts argv[0] (looked up in PATH when it has no "/") with the other arguments, standard
// input, output and error on the null device, the kept environment, every signal at its default
// disposition and none blocked (the shell itself ignores SIGPIPE), and waits until it ends. Io
// when it cannot start.
Result<ExitStatus> run_to_exit(const std::vector<std::string>& argv);

// Starts the program at the path argv[0] (not looked up) with the other arguments and exactly
// this environment, standard streams and working folder inherited, every signal at its default
// disposition and none blocked, and does not wait: the caller owns the child. Io when it cannot
// start.
Result<pid_t> start_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

}  // namespace tavex
