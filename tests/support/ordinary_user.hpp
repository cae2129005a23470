#pragma once
// A part of a test run as an ordinary user, for behaviour that depends on permissions which root
// ignores (a folder without owner write permission, a signal to another user's process). Not
// thread-safe; one test thread calls it.

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace tavex::test_support {

// The user and group that a test running as root becomes.
inline constexpr uid_t kNobody = 65534;

// Gives the folder and everything in it (links themselves, never what they name) to nobody when
// the test runs as root, so that a child run as nobody may change it; otherwise does nothing.
// Throws when it cannot.
void hand_to_nobody(const std::filesystem::path& folder);

// Runs `subject` in a forked child and answers its exit status: what `subject` returned, 125
// when the child could not change its user, 126 when `subject` threw. As root the child becomes
// nobody first; anyone else stays who they are. The child ends with _exit, running none of the
// test process's exit handlers.
int run_as_ordinary_user(const std::function<int()>& subject);

}  // namespace tavex::test_support
