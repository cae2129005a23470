#include "core/update/apply/bundle_launch.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

extern char** environ;

namespace tavex::apply {
namespace {

std::vector<std::string> copy_of_environ() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

// Initialised with the other statics of the program, before main and before any thread.
const std::vector<std::string> kStartEnvironment = copy_of_environ();

}  // namespace

std::filesystem::path bundle_program(const std::filesystem::path& bundle) { return bundle / "Contents/MacOS" / "tavex"; }

const std::vector<std::string>& start_environment() { return kStartEnvironment; }

std::vector<std::string> child_environment(const std::vector<std::string>& base, std::optional<pid_t> supervisor) {
  const std::string prefix = fmt::format("{}=", kSupervisorVariable);
  std::vector<std::string> entries;
  for (const std::string& entry : base)
    if (!entry.starts_with(prefix)) entries.push_back(entry);
  if (supervisor) entries.push_back(fmt::format("{}{}", prefix, *supervisor));
  return entries;
}

Result<bool> LaunchedChild::exited() {
  if (reaped_) return true;
  int status = 0;
  pid_t answer = 0;
  do {
    answer = ::waitpid(pid_, &status, WNOHANG);
  } while (answer < 0 && errno == EINTR);
  if (answer < 0) return fail(Error::last_io());
  reaped_ = answer == pid_;
  return reaped_;
}

void LaunchedChild::kill_and_wait() {
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

Result<LaunchedChild> launch_bundle(const std::filesystem::path& bundle, bool supervised) {
  const std::string program = bundle_program(bundle).string();
  std::vector<std::string> entries =
      child_environment(start_environment(), supervised ? std::optional<pid_t>(::getpid()) : std::nullopt);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  const int started = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data());
  if (started != 0) return fail(Error::io(started));
  return LaunchedChild(pid);
}

}  // namespace tavex::apply
