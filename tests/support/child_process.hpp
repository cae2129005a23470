#pragma once
// A child process of a test: started with posix_spawn, its output sent to a log file, and
// stopped when the object goes: SIGTERM, a bounded wait, then SIGKILL, always reaped.
// Not thread-safe; one test thread owns it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavex::test_support {

class ChildProcess {
 public:
  // Starts `argv` (argv[0] a path or a name looked up in PATH) with these variables added to
  // the environment; stdout and stderr go to `log`. Throws std::runtime_error when it cannot.
  ChildProcess(std::vector<std::string> argv, const std::filesystem::path& log,
               std::vector<std::pair<std::string, std::string>> environment = {});
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // True while the child has not exited (reaps it when it has).
  bool running();
  // SIGTERM, up to `grace` for it to end, then SIGKILL; waits for the child. Idempotent.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
};

// Runs a command to its end (bounded by `limit`, then killed) and answers its exit status;
// stdout and stderr are appended to `log`. Throws when the command cannot start or overruns.
int run_command(const std::vector<std::string>& argv, const std::filesystem::path& log,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

// Waits until something accepts TCP connections on 127.0.0.1:port; false after `limit`.
bool wait_for_port(int port, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A port on 127.0.0.1 that was free a moment ago (for servers that cannot pick their own).
int free_port();

// The whole content of a file ("" when it cannot be read).
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, std::string_view text);

}  // namespace tavex::test_support
