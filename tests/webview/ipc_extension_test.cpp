// The page's web extension in a real web view (under Xvfb), against the shell's IPC channel with
// a command handler of the test's own: an answer buffer that the engine cannot allocate rejects
// the call and the web process goes on, and a JSON body over the scheme's bound is refused
// before any command sees it.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/base/unique_fd.hpp"
#include "platform/linux/gtk/ipc_channel.hpp"
#include "platform/linux/gtk/page_ipc_script.hpp"
#include "platform/linux/gtk/request_body.hpp"
#include "platform/linux/gtk/scheme_response.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/web_view_script.hpp"

namespace tavex::platform::gtk {
namespace {

constexpr char kOrigin[] = "page://localhost";
constexpr char kPage[] = "<!doctype html><title>ipc extension</title>";

// A length that no engine allocates: far past what the page's ArrayBuffer may hold.
constexpr uint64_t kUnallocatable = 1ull << 52;

// "part_read", which the extension carries, answered by what its arguments ask for: "mode"
// "unallocatable" a file range of kUnallocatable bytes, "bytes" three bytes; any other body
// (the long ones) its length as JSON.
bool answer_call(const UniqueFd& file, app::CommandCall call) {
  if (call.name != "part_read") return false;
  const auto arguments = call.body.size() < 100 ? nlohmann::json::parse(call.body, nullptr, false) : nlohmann::json();
  const std::string mode = arguments.is_object() ? arguments.value("mode", "") : "";
  if (mode == "unallocatable") {
    if (!call.responder->answer_file(file.get(), 0, kUnallocatable)) call.responder->reject("no file answer");
  } else if (mode == "bytes") {
    call.responder->answer_bytes("abc");
  } else {
    call.responder->answer_json(std::to_string(call.body.size()));
  }
  return true;
}

TEST(IpcExtensionTest, RefusesAnUnallocatableAnswerAndAnOverlongJsonBody) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  TempDir dir;
  put_file_bytes(dir.path() / "small", "0123");
  const UniqueFd file(::open((dir.path() / "small").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "page");
  webkit_web_context_register_uri_scheme(
      context, "page",
      +[](WebKitURISchemeRequest* request, gpointer) {
        finish_request(request, {200, "text/html", {}, std::make_shared<const std::string>(kPage)});
      },
      nullptr, nullptr);
  webkit_web_context_set_web_extensions_directory(context, TAVEX_WEB_EXTENSION_DIR);
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(kOrigin));
  WebKitUserContentManager* content = new_page_ipc_content();
  auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr)));
  g_object_unref(content);
  g_object_unref(context);

  IpcChannel channel(kOrigin, {}, [&file](app::CommandCall call) { return answer_call(file, std::move(call)); },
                     [view](WebKitWebView* asked) { return asked == view; });
  g_signal_connect(view, "user-message-received",
                   G_CALLBACK(+[](WebKitWebView* from, WebKitUserMessage* message, gpointer data) -> gboolean {
                     return static_cast<IpcChannel*>(data)->handle_message(from, message) ? TRUE : FALSE;
                   }),
                   &channel);
  bool terminated = false;
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer flag) {
                     *static_cast<bool*>(flag) = true;
                   }),
                   &terminated);
  webkit_web_view_load_uri(view, "page://localhost/index.html");
  while (webkit_web_view_is_loading(view)) g_main_context_iteration(nullptr, TRUE);

  // The JSON text of {"pad": "x" * pad} is pad + 10 bytes long.
  constexpr char kCall[] = R"js(
    if (!window.__SHELL_IPC_EXTENSION__) return JSON.stringify({failed: 'the extension is not loaded'});
    const args = pad === '' ? {mode} : {pad: 'x'.repeat(Number(pad))};
    try {
      const answer = await window.__SHELL_IPC__.invoke('part_read', args);
      return JSON.stringify(answer instanceof ArrayBuffer ? {bytes: new TextDecoder().decode(answer)} : {value: answer});
    } catch (error) {
      return JSON.stringify({rejected: String(error)});
    })js";
  const std::string over_bound = command_error(request_body_over());
  const struct {
    std::string mode;
    size_t pad;
    nlohmann::json outcome;
  } cases[] = {
      {"unallocatable", 0, {{"rejected", "io: Cannot allocate memory (os error 12)"}}},
      // The web process lives on after the refusal.
      {"bytes", 0, {{"bytes", "abc"}}},
      {"", kMaxRequestBody - 10, {{"value", kMaxRequestBody}}},
      {"", kMaxRequestBody - 9, {{"rejected", over_bound}}},
  };
  for (const auto& c : cases) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "mode", "s", c.mode.c_str());
    g_variant_dict_insert(&arguments, "pad", "s", c.pad == 0 ? "" : std::to_string(c.pad).c_str());
    EXPECT_EQ(run_page_script(view, kCall, g_variant_dict_end(&arguments)), c.outcome) << c.mode << c.pad;
  }
  EXPECT_FALSE(terminated);
  g_object_unref(view);
}

}  // namespace
}  // namespace tavex::platform::gtk
