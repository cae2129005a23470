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

#include "platform/linux/gtk/page_ipc_script.hpp"
#include "platform/linux/gtk/scheme_response.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/web_view_script.hpp"

namespace tavex::platform::gtk {
namespace {

constexpr char kPage[] = "<!doctype html><title>ipc global</title>";
constexpr char kOrigin[] = "page://localhost";

web::WebResponse head(int status, const char* type, std::string body = {}) {
  return {status,
          type,
          {{"Access-Control-Allow-Origin", kOrigin}, {"Access-Control-Expose-Headers", "Content-Length"}},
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
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"page", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(
      context, "page",
      +[](WebKitURISchemeRequest* request, gpointer) { finish_request(request, head(200, "text/html", kPage)); },
      nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "ipc", answer_call, &dir, nullptr);
  WebKitUserContentManager* content = new_page_ipc_content();
  auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr)));
  g_object_unref(content);
  g_object_unref(context);
  webkit_web_view_load_uri(view, "page://localhost/index.html");
  while (webkit_web_view_is_loading(view)) g_main_context_iteration(nullptr, TRUE);

  constexpr char kCall[] = R"js(
    try {
      const answer = await window.__SHELL_IPC__.invoke(command, {});
      return JSON.stringify(answer instanceof ArrayBuffer ? {bytes: new TextDecoder().decode(answer)} : {value: answer});
    } catch (error) {
      return JSON.stringify({rejected: String(error)});
    })js";
  const struct {
    std::string command;
    nlohmann::json outcome;
  } cases[] = {
      {"ten", {{"bytes", "0123456789"}}},
      {"short", {{"rejected", "io: the answer ended after 4 of the 10 bytes announced"}}},
      {"json", {{"value", {{"a", 1}}}}},
      {"refused", {{"rejected", "refused: no"}}},
  };
  for (const auto& c : cases) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "command", "s", c.command.c_str());
    EXPECT_EQ(run_page_script(view, kCall, g_variant_dict_end(&arguments)), c.outcome) << c.command;
  }
  g_object_unref(view);
}

}  // namespace
}  // namespace tavex::platform::gtk
