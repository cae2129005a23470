#pragma once
// Runs an async function body in a real web view's page and waits for its answer: the tests of
// the platform pieces that a page reaches (tests/webview).

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <string>

namespace tavex {

// The JSON text that `body` (an async function body with `arguments`' string members as its
// parameters) returns, parsed; {"failed": why} when the script failed or gave no answer within
// 20 s.
inline nlohmann::json run_page_script(WebKitWebView* view, const char* body, GVariant* arguments) {
  struct Outcome {
    bool done = false;
    std::string text;
  } outcome;
  webkit_web_view_call_async_javascript_function(
      view, body, -1, arguments, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          char* text = jsc_value_to_string(value);
          out->text = text;
          g_free(text);
          g_object_unref(value);
        } else {
          out->text = nlohmann::json({{"failed", error->message}}).dump();
          g_error_free(error);
        }
        out->done = true;
      },
      &outcome);
  const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!outcome.done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  if (!outcome.done) return {{"failed", "no answer within 20 s"}};
  return nlohmann::json::parse(outcome.text, nullptr, false);
}

}  // namespace tavex
