/*
 * Checks that an exception thrown by a blocking job, itself spawned from an async task, reaches
 * the job's failure callback as a text description instead of escaping the runtime.
 */
#include "app/task_runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace tavex::app {
namespace {

TEST(TaskRuntimeTest, AJobThatThrowsReportsTheRuntimeDescription) {
  TaskRuntime runtime;
  std::promise<std::string> failure;
  runtime.spawn([&] {
    runtime.spawn_blocking([] { throw std::runtime_error("boom"); }, [&](std::string text) { failure.set_value(text); });
  });
  auto text = failure.get_future();
  // The ten-second limit keeps a lost callback from hanging the test. The text between "task " and
  // " panicked" is not fixed, so only the two ends are checked.
  ASSERT_EQ(text.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const std::string description = text.get();
  EXPECT_TRUE(description.starts_with("task ")) << description;
  EXPECT_TRUE(description.ends_with(" panicked with message \"boom\"")) << description;
}

}  // namespace
}  // namespace tavex::app
