// Launching a bundle's program: no arguments, the process's start environment with the
// supervisor variable only when supervised, streams and working folder inherited.

#include "core/update/apply/bundle_launch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/base/child_process.hpp"
#include "tests/support/fake_bundle.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::apply {
namespace {

using test_support::make_fake_bundle;

// child_environment drops every entry named exactly TAVEX_SUPERVISOR_PID but keeps a longer name
// that shares the prefix. It keeps the other entries in their order and appends the given id last,
// and only when an id is passed.
TEST(ChildEnvironmentTest, TheSupervisorVariableOnlyWhenSupervised) {
  const std::vector<std::string> base = {"HOME=/home/u", "TAVEX_SUPERVISOR_PID=77", "TAVEX_SUPERVISOR_PID_X=1", "A=b"};
  EXPECT_EQ(child_environment(base, std::nullopt),
            (std::vector<std::string>{"HOME=/home/u", "TAVEX_SUPERVISOR_PID_X=1", "A=b"}));
  EXPECT_EQ(child_environment(base, 4242),
            (std::vector<std::string>{"HOME=/home/u", "TAVEX_SUPERVISOR_PID_X=1", "A=b", "TAVEX_SUPERVISOR_PID=4242"}));
}

// Waits for the child to end; false after ten seconds.
bool ended(LaunchedChild& child) {
  // 1000 rounds of 10 ms give the ten-second limit. The loop polls exited() instead of blocking,
  // so a child that never ends fails the test rather than hanging it.
  for (int i = 0; i < 1000; ++i) {
    if (child.exited() == Result<bool>(true)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(LaunchBundleTest, StartsTheProgramAsThisProcessReceivedIt) {
  TempDir dir;
  const std::filesystem::path record = dir.path() / "record";
  const std::filesystem::path bundle = dir.path() / "Tavex.app";
  make_fake_bundle(bundle, "1.4.0",
                   "echo \"args=$# supervisor=${TAVEX_SUPERVISOR_PID-none} later=${TAVEX_SET_LATER-none} "
                   "cwd=$(pwd)\" > " + record.string());
  // Set after the environment was kept, as the shell sets its media element's variables.
  keep_start_environment();
  // The variable is set after keep_start_environment, so the expected "later=none" shows the
  // launch passes the kept environment, not the current one.
  test_support::ScopedEnv later("TAVEX_SET_LATER", "yes");
  // The script records $(pwd), and the expected line holds this process's folder, which shows the
  // child inherits the working folder.
  const std::string cwd = std::filesystem::current_path().string();
  // Both passes write the same record file, and the script's ">" overwrites it, so each pass reads
  // only its own launch.
  for (const bool supervised : {true, false}) {
    Result<LaunchedChild> child = launch_bundle(bundle, supervised);
    ASSERT_TRUE(child) << child.error().display();
    ASSERT_TRUE(ended(*child));
    // When supervised, the variable carries this process's id. Otherwise the ${...-none} default
    // prints "none".
    const std::string supervisor = supervised ? std::to_string(::getpid()) : "none";
    EXPECT_EQ(file_bytes(record), "args=0 supervisor=" + supervisor + " later=none cwd=" + cwd + "\n");
  }
}

TEST(LaunchBundleTest, ABundleWithoutItsProgramIsAnIoError) {
  TempDir dir;
  // Contents exists but holds no program, so the ENOENT comes from the missing executable, not
  // from a missing bundle.
  std::filesystem::create_directories(dir.path() / "Tavex.app/Contents");
  const Result<LaunchedChild> child = launch_bundle(dir.path() / "Tavex.app", true);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().code(), ErrorCode::Io);
  EXPECT_EQ(child.error().os_errno(), ENOENT);
}

TEST(LaunchBundleTest, AChildThatRunsOnIsKilledAndWaitedFor) {
  TempDir dir;
  // exec replaces the shell with sleep, so the launched pid is the sleeping process itself.
  make_fake_bundle(dir.path() / "Tavex.app", "1.4.0", "exec sleep 60");
  Result<LaunchedChild> child = launch_bundle(dir.path() / "Tavex.app", false);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->exited(), Result<bool>(false));
  child->kill_and_wait();
  EXPECT_EQ(child->exited(), Result<bool>(true));
  // Signal 0 only tests whether the id exists, and a reaped child no longer does, so a non-zero
  // result shows kill_and_wait also waited for it.
  EXPECT_NE(::kill(child->pid(), 0), 0);
}

}  // namespace
}  // namespace tavex::apply
