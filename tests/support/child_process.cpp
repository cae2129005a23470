/*
 * Starts and supervises helper processes and probes loopback TCP ports for integration tests.
 * `spawn` launches a program found on PATH with the parent's environment plus the given overrides,
 * stdin from /dev/null, and stdout and stderr appended to a log. `ChildProcess` keeps the pid:
 * `running` reaps without blocking, and `stop` sends SIGTERM and then SIGKILL after a grace
 * period. `run_command` waits for a short-lived command under a deadline, `wait_for_port` polls
 * until something accepts connections, and `free_port` asks the kernel for an unused port.
 */
#include "tests/support/child_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support/file_bytes.hpp"

// The process environment, copied into every child.
extern char** environ;

namespace tavex::test_support {
namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log,
            const std::vector<std::pair<std::string, std::string>>& environment) {
  std::vector<std::string> env_texts;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    // An inherited entry is dropped only when it begins with an override's name followed by '=',
    // so an override of A does not drop AB.
    for (const auto& [name, value] : environment) replaced |= entry.starts_with(name + "=");
    if (!replaced) env_texts.emplace_back(entry);
  }
  // Overrides are appended after the kept entries; a name given twice is appended twice.
  for (const auto& [name, value] : environment) env_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers point into `env_texts` and `args`, which stay unchanged until the spawn call
  // returns.
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& text : args) argp.push_back(text.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Stderr shares stdout's descriptor, so both streams interleave in the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // posix_spawnp searches PATH for the program and returns an error number instead of setting
  // errno, hence strerror(rc).
  const int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::filesystem::path& log,
                           std::vector<std::pair<std::string, std::string>> environment)
    : pid_(spawn(argv, log, environment)) {}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // Once waitpid reaps the child, pid_ becomes -1, so later calls never wait on or signal a reused
  // pid; a waitpid error still counts as running.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  // Checks every 10 ms until the grace period ends, then kills the child and waits for it without
  // a time limit.
  kill(pid_, SIGTERM);
  const auto until = Clock::now() + grace;
  int status = 0;
  while (Clock::now() < until) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

int run_command(const std::vector<std::string>& argv, const std::filesystem::path& log,
                std::chrono::milliseconds limit) {
  const pid_t pid = spawn(argv, log, {});
  const auto until = Clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (Clock::now() >= until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      throw std::runtime_error(argv[0] + " did not finish in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Exit status for a normal exit, otherwise 128 plus the signal number, as shells report it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool wait_for_port(int port, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    // A new socket on each attempt, since a socket whose connect failed is not reused.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The zeroed port makes the kernel pick one at bind time. The socket is closed before returning,
  // so another process could take the port before the caller binds it.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

std::string read_text(const std::filesystem::path& path) { return file_bytes(path); }

void write_text(const std::filesystem::path& path, std::string_view text) {
  // Truncates any earlier content; a failed open or write is reported after the write.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tavex::test_support
