/*
 * Runs part of a test in a forked child that, when the test runs as root, drops to nobody first,
 * and hands folders to nobody so that such a child can change them. The parent waits for the child
 * and turns its wait status into one exit code.
 */
#include "tests/support/ordinary_user.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace tavex::test_support {
namespace {

constexpr int kSwitchFailed = 125;
constexpr int kSubjectThrew = 126;

void give_to_nobody(const std::filesystem::path& path) {
  if (::lchown(path.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("cannot hand over " + path.string());
}

// Groups are cleared and the group is set before the user, because once the user is nobody the
// process may no longer change its groups.
bool become_nobody() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

}  // namespace

void hand_to_nobody(const std::filesystem::path& folder) {
  if (::geteuid() != 0) return;
  give_to_nobody(folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) give_to_nobody(entry.path());
}

int run_as_ordinary_user(const std::function<int()>& subject) {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("cannot fork");
  if (child == 0) {
    if (::geteuid() == 0 && !become_nobody()) ::_exit(kSwitchFailed);
    int status = kSubjectThrew;
    try {
      status = subject();
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) throw std::runtime_error("cannot wait for the child");
  // A child killed by a signal answers 128 plus the signal number, e.g. 137 for signal 9.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tavex::test_support
