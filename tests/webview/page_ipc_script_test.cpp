// The page's IPC global in a real web view (under Xvfb), against an "ipc" scheme of the test's
// own that answers as the shell's channel does: a byte answer resolves to an ArrayBuffer of the
// announced length, and an answer whose body ends before the announced length rejects the call
// instead of resolving to a short buffer.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/linux/gtk/scheme_response.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/ipc_page.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::platform::gtk {
namespace {

web::WebResponse head(int status, const char* type, std::string body = {}) {
  return {status,
          type,
          {{"Access-Control-Allow-Origin", kIpcPageOrigin}, {"Access-Control-Expose-Headers", "Content-Length"}},
          std::make_shared<const std::string>(std::move(body))};
}

// The commands of the test's channel: "ten" answers ten bytes, "short" announces ten but its
// file holds four, "json" and "refused" answer as the shell answers a value and a rejection.
void answer_call(WebKitURISchemeRequest* request, gpointer data) {
  const auto* dir = static_cast<const TempDir*>(data);
  const std::string command = webkit_uri_scheme_request_get_path(request);
  if (command == "/ten") {
    finish_request(request, head(200, "application/octet-stream", "0123456789"));
  } else if (command == "/short") {
    UniqueFd file(::open((dir->path() / "four").c_str(), O_RDONLY | O_CLOEXEC));
    finish_request_with_file(request, head(200, "application/octet-stream"), std::move(file), 0, 10);
  } else if (command == "/json") {
    finish_request(request, head(200, "application/json", R"({"a":1})"));
  } else {
    finish_request(request, head(400, "application/json", R"("refused: no")"));
  }
}

TEST(PageIpcScriptTest, ByteAnswersHoldExactlyTheAnnouncedLength) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  TempDir dir;
  put_file_bytes(dir.path() / "four", "0123");
  WebKitWebView* view = new_ipc_page_view(answer_call, &dir);

  const struct {
    std::string command;
    nlohmann::json outcome;
  } cases[] = {
      {"ten", {{"bytes", "0123456789"}}},
      {"short", {{"rejected", "io: the answer ended after 4 of the 10 bytes announced"}}},
      {"json", {{"value", {{"a", 1}}}}},
      {"refused", {{"rejected", "refused: no"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke_on_page(view, c.command), c.outcome) << c.command;
  g_object_unref(view);
}

}  // namespace
}  // namespace tavex::platform::gtk
