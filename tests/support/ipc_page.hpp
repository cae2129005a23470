#pragma once
// A real web view on a bare page of its own scheme ("page://localhost/index.html", secure and
// CORS-enabled) that has the page's IPC global, with the "ipc" scheme answered by the test, and
// the outcome of one call made through that global: the tests of the page's side of the command
// channel and of the channel itself (tests/webview).

#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/linux/gtk/page_ipc_script.hpp"
#include "platform/linux/gtk/scheme_response.hpp"
#include "tests/support/web_view_script.hpp"

namespace tavex {

inline constexpr char kIpcPageOrigin[] = "page://localhost";

// The view, loaded (the caller owns its reference); `answer_ipc` gets every request of the ipc
// scheme with `data`.
inline WebKitWebView* new_ipc_page_view(WebKitURISchemeRequestCallback answer_ipc, gpointer data) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"page", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(
      context, "page",
      +[](WebKitURISchemeRequest* request, gpointer) {
        platform::gtk::finish_request(
            request, {200, "text/html", {}, std::make_shared<const std::string>("<!doctype html><title>ipc</title>")});
      },
      nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "ipc", answer_ipc, data, nullptr);
  WebKitUserContentManager* content = platform::gtk::new_page_ipc_content();
  auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr)));
  g_object_unref(content);
  g_object_unref(context);
  webkit_web_view_load_uri(view, "page://localhost/index.html");
  while (webkit_web_view_is_loading(view)) g_main_context_iteration(nullptr, TRUE);
  return view;
}

// The page's call of `command` without arguments: {"bytes": the answer's bytes as text} for a
// byte answer, {"value": …} for a JSON answer, {"rejected": the rejection's text}.
inline nlohmann::json invoke_on_page(WebKitWebView* view, const std::string& command) {
  constexpr char kCall[] = R"js(
    try {
      const answer = await window.__SHELL_IPC__.invoke(command, {});
      return JSON.stringify(answer instanceof ArrayBuffer ? {bytes: new TextDecoder().decode(answer)} : {value: answer});
    } catch (error) {
      return JSON.stringify({rejected: String(error)});
    })js";
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "command", "s", command.c_str());
  return run_page_script(view, kCall, g_variant_dict_end(&arguments));
}

}  // namespace tavex
