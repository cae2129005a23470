/*
 * Builds the path of the bundle's program and the child's environment, starts the program through
 * start_program, and wraps its id in a LaunchedChild. The child's exited and kill_and_wait share
 * the reaped_ flag, so a child already reaped is neither waited on nor signalled again.
 */
#include "core/update/apply/bundle_launch.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

#include "core/base/child_process.hpp"

namespace tavex::apply {

std::filesystem::path bundle_program(const std::filesystem::path& bundle) { return bundle / "Contents/MacOS" / "tavex"; }

std::vector<std::string> child_environment(const std::vector<std::string>& base, std::optional<pid_t> supervisor) {
  const std::string prefix = fmt::format("{}=", kSupervisorVariable);
  std::vector<std::string> entries;
  // Every entry beginning with "TAVEX_SUPERVISOR_PID=" is dropped, duplicates included, so the
  // child sees at most the one appended below.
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
  // Under WNOHANG waitpid answers 0 while the child still runs, so only an answer equal to the id
  // marks it reaped.
  reaped_ = answer == pid_;
  return reaped_;
}

void LaunchedChild::kill_and_wait() {
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // The wait is retried only on EINTR; any other failure also ends it, and the child then counts
  // as reaped.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

Result<LaunchedChild> launch_bundle(const std::filesystem::path& bundle, bool supervised) {
  // getpid is taken here so that the child's variable names this process as its supervisor.
  const std::optional<pid_t> supervisor = supervised ? std::optional<pid_t>(::getpid()) : std::nullopt;
  TAVEX_TRY(const pid_t pid, start_program({bundle_program(bundle).string()},
                                           child_environment(start_environment(), supervisor)));
  return LaunchedChild(pid);
}

}  // namespace tavex::apply
