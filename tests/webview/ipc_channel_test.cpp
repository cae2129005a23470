// The command channel on the ipc scheme in a real web view (under Xvfb), without the web
// extension: a byte answer of a file is read as file work, so a file whose reads the kernel holds
// (tests/support/slow_reads.hpp) delays the answer, never the main loop, and a file that ends
// before its span is rejected with the read's own text, as when the bytes were read at once.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/commands/command_reply.hpp"
#include "platform/linux/gtk/ipc_channel.hpp"
#include "platform/linux/gtk/main_thread.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/ipc_page.hpp"
#include "tests/support/main_loop_gaps.hpp"
#include "tests/support/slow_reads.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::platform::gtk {
namespace {

TEST(IpcChannelTest, FileAnswersAreReadOffTheMainLoop) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  mark_main_thread();
  TempDir dir;
  put_file_bytes(dir.path() / "ten", "0123456789");
  put_file_bytes(dir.path() / "four", "0123");
  const SlowReads slow(dir.path() / "ten", std::chrono::milliseconds(500));
  if (!slow.available()) GTEST_SKIP() << "fanotify permission events need CAP_SYS_ADMIN";

  // Each command answers ten bytes of the file of its name, as part_read answers a span.
  WebKitWebView* view = nullptr;
  IpcChannel channel(
      kIpcPageOrigin, {},
      [&dir](app::CommandCall call) {
        UniqueFd file(::open((dir.path() / call.name).c_str(), O_RDONLY | O_CLOEXEC));
        app::answer(call, app::Reply::file_bytes(FileSpan{std::move(file), 0, 10}));
        return true;
      },
      [&view](WebKitWebView* asking) { return asking == view; });

  view = new_ipc_page_view(
      +[](WebKitURISchemeRequest* request, gpointer data) { static_cast<IpcChannel*>(data)->handle(request); },
      &channel);

  const struct {
    std::string command;
    nlohmann::json outcome;
  } cases[] = {
      {"ten", {{"bytes", "0123456789"}}},
      {"four", {{"rejected", "io: failed to fill whole buffer"}}},
  };
  for (const auto& c : cases) {
    const MainLoopGaps gaps;
    EXPECT_EQ(invoke_on_page(view, c.command), c.outcome) << c.command;
    // A read of "ten" takes 500 ms; the main loop must not wait for it.
    EXPECT_LT(gaps.largest_us(), 250'000) << c.command;
  }
  EXPECT_GE(slow.reads(), 1u) << "the reads were not slowed";
  g_object_unref(view);
}

}  // namespace
}  // namespace tavex::platform::gtk
