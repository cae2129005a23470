/*
 * Drives the dispatcher through CommandDriver: exact name matching, open_url's scheme check and
 * launcher handling, and the queueing of sync calls behind an open folder picker. It also covers
 * argument error texts, the started marker with and without smoke mode, and the fatal exit when a
 * command body throws. driver.call waits for the answer, while invoke_handler with a
 * RecordingResponder lets a test watch an answer that is still pending.
 */
#include "app/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/commands/command_guard.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/command_driver.hpp"

namespace tavex {
namespace {

TEST(DispatcherTest, NamesMatchExactly) {
  CommandDriver driver;
  // These names get no answer at all, not a rejection: case changes, stray spaces, a prefix, a
  // newline or an empty name.
  for (const std::string& name : std::vector<std::string>{"App_info", "app_info ", " app_info", "app_inf", "app_info\n", "nope", ""}) {
    EXPECT_FALSE(driver.call(name).has_value()) << name;
  }
  const auto answer = driver.call("app_info");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->kind, CallAnswer::Kind::Json);
  // Only the start of the JSON is fixed, so fields after build may change without breaking this.
  EXPECT_TRUE(answer->text.starts_with(R"({"version":"1.3.0","release":"1.3.0","build":"80989929")"));
}

TEST(DispatcherTest, OpenUrlRefusesAllButHttps) {
  CommandDriver driver;
  for (const std::string& url : std::vector<std::string>{"HTTPS://x", "http://x", "mailto:a@b", "https:/x", ""}) {
    const auto answer = driver.call("open_url", R"({"url":")" + url + R"("})");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->kind, CallAnswer::Kind::Rejected);
    EXPECT_EQ(answer->text, "refused: only https URLs are opened") << url;
  }
}

TEST(DispatcherTest, OpenUrlRunsTheLauncherWithoutAShell) {
  CommandDriver driver;
  const auto record = driver.dir.path() / "args";
  const auto script = driver.dir.path() / "launcher";
  {
    std::ofstream out(script);
    // The script records each argument on its own line. It exits with status 3 for the fail URL,
    // which it checks as its second argument because "--" comes first.
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record.string() << "'; done\n"
        << "[ \"$2\" = 'https://fail.example/' ] && exit 3\nexit 0\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  driver.host.launcher = {script.string(), "--"};

  // The URL carries a space, a semicolon and a command substitution. The record shows it arrived
  // as one argument, and no "pwned" file appears.
  auto answer = driver.call("open_url", R"j({"url":"https://x.example/a b;$(touch pwned)"})j");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->kind, CallAnswer::Kind::Json);
  EXPECT_EQ(answer->text, "null");
  EXPECT_EQ(file_bytes(record), "--\nhttps://x.example/a b;$(touch pwned)\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  answer = driver.call("open_url", R"({"url":"https://fail.example/"})");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->kind, CallAnswer::Kind::Rejected);
  // A nonzero exit is rejected with the quoted command line and the status.
  EXPECT_EQ(answer->text, "Launcher \"" + script.string() + "\" \"--\" \"https://fail.example/\" failed with exit status: 3");

  driver.host.launcher = {(driver.dir.path() / "missing").string()};
  answer = driver.call("open_url", R"({"url":"https://x/"})");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->text, "No such file or directory (os error 2)");
}

TEST(DispatcherTest, OpenUrlAnswersWhenTheLauncherEndsWithoutHoldingUpOtherCalls) {
  CommandDriver driver;
  const auto may_end = driver.dir.path() / "browser-closed";
  // A launcher that runs the browser in the foreground: it ends when the browser does (or, so
  // that a blocking dispatcher fails the test instead of hanging it, after 5 s).
  driver.host.launcher = {"sh", "-c", "i=0; while [ ! -e \"$0\" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done",
                          may_end.string()};
  auto opened = std::make_shared<RecordingResponder>();
  app::CommandCall call;
  call.name = "open_url";
  call.body = R"({"url":"https://sign-in.example/"})";
  call.responder = opened;
  // invoke_handler returns once the call is accepted, without waiting for the launcher to end.
  ASSERT_TRUE(app::invoke_handler(driver.app(), std::move(call)));

  const auto info = driver.call("app_info");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->kind, CallAnswer::Kind::Json);
  // app_info has answered while the launcher is still running, and open_url has not answered yet.
  EXPECT_EQ(opened->answers(), 0);
  // Creating the file ends the launcher's wait loop, which lets open_url answer null.
  std::ofstream(may_end).put('x');
  const auto answer = opened->wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->text, "null");
}

TEST(DispatcherTest, SyncCallsWaitWhileThePickerIsOpenAndTasksDoNot) {
  CommandDriver driver;
  driver.host.hold_picker = true;
  const auto send = [&](std::string name, std::string args) {
    auto responder = std::make_shared<RecordingResponder>();
    app::CommandCall call;
    call.name = std::move(name);
    call.body = std::move(args);
    call.responder = responder;
    EXPECT_TRUE(app::invoke_handler(driver.app(), std::move(call)));
    return responder;
  };
  // pick_folder leaves the held picker open. app_info, storage_add and servers_list are sync
  // calls, so they queue behind it instead of answering.
  const auto picked = send("pick_folder", R"({"purpose":"read"})");
  const auto info = send("app_info", "{}");
  const auto added = send("storage_add", "{}");
  const auto listed = send("servers_list", "{}");
  // A task command answers meanwhile.
  EXPECT_EQ(send("open_url", R"({"url":"https://x.example/"})")->wait()->text, "null");
  EXPECT_EQ(picked->answers() + info->answers() + added->answers() + listed->answers(), 0);
  EXPECT_EQ(driver.host.pickers_shown, 1);

  // The picker's answer lets the waiting calls run in order, up to the next picker.
  driver.host.close_picker();
  EXPECT_EQ(picked->wait()->text, "null");
  // Once the first picker closes, app_info runs. storage_add then opens a second picker, so
  // pickers_shown becomes 2, and servers_list stays queued behind it.
  EXPECT_EQ(info->answers(), 1);
  EXPECT_EQ(added->answers(), 0);
  EXPECT_EQ(listed->answers(), 0);
  EXPECT_EQ(driver.host.pickers_shown, 2);
  driver.host.close_picker();
  EXPECT_EQ(added->wait()->text, "null");
  EXPECT_EQ(listed->wait()->text, "[]");
  // A refused purpose answers at once and holds nothing.
  EXPECT_EQ(send("pick_folder", R"({"purpose":"write"})")->wait()->text, "refused: purpose is read or readwrite");
  // With no picker open, a sync call answers before invoke_handler returns, so answers() is
  // already 1 without wait().
  EXPECT_EQ(send("servers_list", "{}")->answers(), 1);
}

TEST(DispatcherTest, ArgumentFailuresUseTheLayerTexts) {
  CommandDriver driver;
  const struct {
    std::string args;
    std::string text;
  } cases[] = {
      {"{}", "command open_url missing required key url"},
      {R"({"link":"https://x"})", "command open_url missing required key url"},
      {R"({"url":5})", "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
      {R"([1])", "invalid args `url` for command `open_url`: invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    const auto answer = driver.call("open_url", c.args);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->kind, CallAnswer::Kind::Rejected);
    EXPECT_EQ(answer->text, c.text) << c.args;
  }
  // A raw body where a JSON value is expected is refused with a text naming the key.
  const auto raw = driver.call_raw("open_url", "bytes", {});
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->text,
            "invalid args `url` for command `open_url`: command open_url expected a value for key url but the call "
            "used a bytes payload");
}

TEST(DispatcherTest, StartedWritesTheMarker) {
  CommandDriver driver;
  // Calling twice shows that a repeat neither fails nor changes the marker.
  for (int i = 0; i < 2; ++i) {
    const auto answer = driver.call("started");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->text, "null");
  }
  // The marker holds the version, no temporary file is left behind, and outside smoke mode no exit
  // is requested.
  EXPECT_EQ(file_bytes(driver.dir.path() / "start-marker"), "1.3.0");
  EXPECT_FALSE(std::filesystem::exists(driver.dir.path() / "start-marker.tmp"));
  EXPECT_FALSE(driver.host.exit_code().has_value());
}

TEST(DispatcherTest, StartedFailsWithIoWhenTheMarkerCannotBeWritten) {
  CommandDriver driver;
  driver.shared->smoke = true;
  // A directory at the marker path makes the write fail. Even in smoke mode, nothing is printed
  // and no exit is requested.
  std::filesystem::create_directory(driver.dir.path() / "start-marker");
  testing::internal::CaptureStdout();
  const auto answer = driver.call("started");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->kind, CallAnswer::Kind::Rejected);
  EXPECT_TRUE(answer->text.starts_with("io: ")) << answer->text;
  EXPECT_FALSE(driver.host.exit_code().has_value());
}

TEST(DispatcherTest, StartedInSmokeModePrintsAndAsksToExitAtOnce) {
  CommandDriver driver;
  driver.shared->smoke = true;
  testing::internal::CaptureStdout();
  const auto answer = driver.call("started");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "smoke: the page loaded, app_info answered 1.3.0\n");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->text, "null");
  // Smoke mode asks for exit code 0, to take effect at once.
  EXPECT_EQ(driver.host.exit_code(), 0);
  EXPECT_TRUE(driver.host.exit_at_once());
}

// A store whose lookup throws, as a fault deep inside a command body would.
class ThrowingSecretStore final : public MemorySecretStore {
 public:
  // Throws from inside secret_get's body.
  Result<std::optional<std::string>> get(std::string_view) override {
    throw std::runtime_error("the store broke");
  }
};

TEST(DispatcherDeathTest, AnExceptionOutOfABodyIsFatalAndNamesTheCommand) {
  // The threadsafe style re-runs the test binary for each death case, so the driver and the worker
  // are built fresh in the child. Each case must exit with code 101 and print a line matching the
  // pattern.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CommandDriver driver;
        driver.shared->core->secrets = std::make_shared<ThrowingSecretStore>();
        (void)driver.call("secret_get", R"({"name":"token"})");
      },
      testing::ExitedWithCode(101), "^command secret_get ended by an exception: the store broke");
  // The first half of a task runs on a task worker, through the same guard.
  EXPECT_EXIT(
      {
        std::thread worker([] { (void)app::guard_command("adopt", []() -> int { throw std::bad_alloc(); }); });
        worker.join();
      },
      testing::ExitedWithCode(101), "^command adopt ended by an exception: std::bad_alloc");
}

}  // namespace
}  // namespace tavex
