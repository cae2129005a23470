/*
 * Runs a shell through run_to_exit and has it write its ignored-signal mask and two environment
 * variables to a report file. The checks show that the child sees the environment captured by
 * keep_start_environment rather than later changes. They also show that a signal ignored in the
 * parent is back at its default in the child, and that the exit status is described.
 */
#include "core/base/child_process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "tests/support/child_process.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex {
namespace {

using test_support::read_text;

TEST(ChildProcessTest, AProgramGetsTheKeptEnvironmentAndDefaultSignalDispositions) {
  TempDir dir;
  const std::string report = (dir.path() / "report").string();
  // Ignoring SIGPIPE here gives the child a disposition it would inherit unless run_to_exit resets
  // it. The previous handler is restored once the child has exited.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  test_support::ScopedEnv kept("TAVEX_TEST_KEPT", "from-the-start");
  keep_start_environment();
  // What the shell sets later for the web view's own processes only.
  test_support::ScopedEnv later("TAVEX_TEST_LATER", "for-the-web-view");

  // The report path arrives in the script as $0, and the exit code 4 lets the test check how a
  // normal exit is described.
  auto status = run_to_exit({"sh", "-c",
                             "{ grep '^SigIgn:' /proc/$$/status; echo \"kept=${TAVEX_TEST_KEPT-unset}\"; "
                             "echo \"later=${TAVEX_TEST_LATER-unset}\"; } > \"$0\"; exit 4",
                             report});
  std::signal(SIGPIPE, previous);
  ASSERT_TRUE(status.has_value()) << status.error().display();
  EXPECT_EQ(status->describe(), "exit status: 4");
  const std::string text = read_text(report);
  ASSERT_TRUE(text.starts_with("SigIgn:\t")) << text;
  // Signals 1 to 31; the C library keeps the ones above for itself.
  const uint64_t ignored = std::stoull(text.substr(8, 16), nullptr, 16);
  EXPECT_EQ(ignored & 0x7fffffffu, 0u) << text;
  // Everything after the first line comes from the two echo lines. "later=unset" shows that a
  // variable set after keep_start_environment does not reach the child.
  EXPECT_EQ(text.substr(text.find('\n') + 1), "kept=from-the-start\nlater=unset\n");
}

}  // namespace
}  // namespace tavex
