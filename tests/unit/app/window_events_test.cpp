/*
 * Drives on_close_request against a fake host. A close request is intercepted, returning true and
 * hiding the window, only while the download engine has a running job. Otherwise it returns false
 * and the window stays shown.
 */
#include "app/window_events.hpp"

#include <gtest/gtest.h>

#include "tests/support/command_driver.hpp"
#include "tests/support/core_probe.hpp"

namespace tavex::app {
namespace {

TEST(WindowEventsTest, HidesTheWindowOnlyWhileADownloadRuns) {
  CommandDriver driver;
  driver.host.window_visible = true;
  EXPECT_FALSE(on_close_request(driver.app()));
  EXPECT_TRUE(driver.host.window_visible);

  DownloadManager& engine = *driver.shared->core->downloads;
  // Putting a placeholder RunningJob under key "k" makes the engine report active work. The clear
  // at the end leaves the engine idle again.
  CoreProbe::running(engine).with([](auto& running) { running.emplace("k", std::make_shared<RunningJob>()); });
  EXPECT_TRUE(on_close_request(driver.app()));
  EXPECT_FALSE(driver.host.window_visible);
  CoreProbe::running(engine).with([](auto& running) { running.clear(); });
}

TEST(WindowEventsTest, LetsTheWindowCloseBeforeAnyStateIsRegistered) {
  FakeHost host;
  TaskRuntime tasks;
  // This AppHandle has no shared core state registered, yet on_close_request must still answer and
  // let the window close.
  AppHandle app(host, tasks);
  host.window_visible = true;
  EXPECT_FALSE(on_close_request(app));
  EXPECT_TRUE(host.window_visible);
}

}  // namespace
}  // namespace tavex::app
