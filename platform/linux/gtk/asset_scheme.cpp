/*
 * Serves the web view's "asset" scheme: the request's address and Range header are captured on the
 * main thread, serve_asset runs as file work, and the answer is finished back on the main thread.
 * A file answer streams from the open descriptor at its offset and length; any other answer sends
 * its text. SchemeState holds the scope and origin for the registration and is deleted through
 * forget_state.
 */
#include "platform/linux/gtk/asset_scheme.hpp"

#include <memory>
#include <optional>
#include <string>

#include "core/web/asset_serving.hpp"
#include "platform/linux/gtk/file_work.hpp"
#include "platform/linux/gtk/main_thread.hpp"
#include "platform/linux/gtk/scheme_response.hpp"

namespace tavex::platform::gtk {
namespace {

struct SchemeState {
  std::shared_ptr<const AssetScope> scope;
  std::string origin;
};

// Main thread only.
void finish_asset_request(WebKitURISchemeRequest* request, AssetResponse answer) {
  // The body stays null for a file answer and is filled only for a text answer.
  web::WebResponse head{answer.status, std::move(answer.content_type), std::move(answer.headers), nullptr};
  if (answer.file) {
    finish_request_with_file(request, head, std::move(answer.file), answer.offset, answer.length);
  } else {
    head.body = std::make_shared<const std::string>(std::move(answer.text));
    finish_request(request, std::move(head));
  }
}

// The scope's open and the sniff of the content type touch the disk: they run as file work, and
// the request, kept by a reference of its own, is finished back on the main thread.
void answer_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const SchemeState*>(data);
  SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
  const char* range = asked ? soup_message_headers_get_one(asked, "Range") : nullptr;
  // The extra reference keeps the request alive through the file work and is dropped only after
  // the request is finished. Address and range are copied into the work here, so the worker reads
  // nothing from the request.
  run_file_work([request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), scope = state->scope,
                 origin = state->origin, address = std::string(webkit_uri_scheme_request_get_uri(request)),
                 range = range ? std::optional<std::string>(range) : std::nullopt] {
    AssetResponse answer = serve_asset(*scope, address, range, origin);
    run_on_main([request, answer = std::move(answer)]() mutable {
      finish_asset_request(request, std::move(answer));
      g_object_unref(request);
    });
  });
}

void forget_state(gpointer data) { delete static_cast<SchemeState*>(data); }

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetScope> scope, std::string origin) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
  webkit_web_context_register_uri_scheme(context, kAssetScheme, answer_asset_request,
                                         new SchemeState{std::move(scope), std::move(origin)}, forget_state);
}

}  // namespace tavex::platform::gtk
