/*
 * Starts other programs with posix_spawn. keep_start_environment copies the environment once into
 * a heap snapshot; launch_environment hands its pointer array to run_to_exit and
 * start_environment, and falls back to the live environ when no snapshot exists. start_program
 * ignores the snapshot and passes exactly the caller's entries. Both launch paths go through
 * spawn, which resets every signal disposition and clears the mask in the child. run_to_exit
 * silences the child's standard streams and waits; start_program returns at once and leaves
 * reaping to the caller.
 */
#include "core/base/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <csignal>

#include "core/text/quoted.hpp"

extern char** environ;

namespace tavex {
namespace {

// Written once by keep_start_environment() before any other thread runs; read-only afterwards.
struct StartEnvironment {
  std::vector<std::string> variables;
  std::vector<char*> pointers;  // into `variables`, ending with nullptr
};
StartEnvironment* kept_environment = nullptr;

char* const* launch_environment() { return kept_environment ? kept_environment->pointers.data() : environ; }

// Borrows c_str() pointers, so texts must outlive every use of the result; the trailing nullptr
// ends the list the exec interfaces expect. The const_cast only fits their char* const* parameter
// type.
std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// posix_spawn or posix_spawnp (search) with every signal at its default disposition and none
// blocked; answers the spawn's error number.
int spawn(pid_t& pid, bool search, const posix_spawn_file_actions_t* actions, char* const* argv, char* const* envp) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  // Signals the parent ignores, such as SIGPIPE, would otherwise stay ignored in the child.
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // posix_spawn returns its error number instead of setting errno, so callers wrap the return
  // value.
  const int started = search ? posix_spawnp(&pid, argv[0], actions, &attributes, argv, envp)
                             : posix_spawn(&pid, argv[0], actions, &attributes, argv, envp);
  posix_spawnattr_destroy(&attributes);
  return started;
}

}  // namespace

void keep_start_environment() {
  auto* kept = new StartEnvironment;  // lives as long as the process
  for (char** entry = environ; *entry != nullptr; ++entry) kept->variables.emplace_back(*entry);
  // Pointers are taken only after every string is in place; taking them during the first loop
  // could leave them dangling when the vector reallocated and moved short strings.
  for (std::string& variable : kept->variables) kept->pointers.push_back(variable.data());
  kept->pointers.push_back(nullptr);
  // A second call replaces the earlier snapshot.
  delete kept_environment;
  kept_environment = kept;
}

std::vector<std::string> start_environment() {
  std::vector<std::string> entries;
  for (char* const* entry = launch_environment(); *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::string ExitStatus::describe() const {
  return exited ? fmt::format("exit status: {}", code) : fmt::format("signal: {}", code);
}

std::string command_line(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& arg : argv) {
    if (!out.empty()) out += ' ';
    out += quoted(arg);
  }
  return out;
}

Result<ExitStatus> run_to_exit(const std::vector<std::string>& argv) {
  // posix_spawn needs argv[0], so an empty argv fails as Io with EINVAL before anything is
  // started.
  if (argv.empty()) return fail(Error::io(EINVAL));
  std::vector<char*> args = pointers_to(argv);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 0 is opened read-only and 1 and 2 write-only, all on /dev/null.
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = 0;
  // true selects posix_spawnp, which searches PATH when argv[0] has no "/".
  const int started = spawn(pid, true, &actions, args.data(), launch_environment());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return fail(Error::io(started));

  int status = 0;
  // A signal can interrupt waitpid; it is retried until the child's status arrives.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(Error::last_io());
  }
  if (WIFEXITED(status)) return ExitStatus{true, WEXITSTATUS(status)};
  return ExitStatus{false, WTERMSIG(status)};
}

Result<pid_t> start_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  if (argv.empty()) return fail(Error::io(EINVAL));
  std::vector<char*> args = pointers_to(argv);
  std::vector<char*> variables = pointers_to(environment);
  pid_t pid = 0;
  // No file actions, so the child inherits the caller's descriptors.
  const int started = spawn(pid, false, nullptr, args.data(), variables.data());
  if (started != 0) return fail(Error::io(started));
  return pid;
}

}  // namespace tavex
