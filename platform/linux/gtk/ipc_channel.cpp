#include "platform/linux/gtk/ipc_channel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/text/percent_coding.hpp"
#include "platform/linux/gtk/main_thread.hpp"
#include "platform/linux/gtk/request_body.hpp"
#include "platform/linux/gtk/scheme_response.hpp"

namespace tavex::platform::gtk {
namespace {

constexpr std::string_view kChannelPrefix = "ipc://localhost/";
constexpr std::string_view kFrameworkPrefix = "plugin:";
constexpr std::string_view kListen = "plugin:event|listen";

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Answers a request once, on the main thread, whichever thread answers.
class SchemeResponder final : public app::Responder {
 public:
  SchemeResponder(WebKitURISchemeRequest* request, std::string origin)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), origin_(std::move(origin)) {}
  ~SchemeResponder() override {
    // A call that nobody answered must not leave the page waiting for ever.
    if (!answered_) finish(400, "application/json", json_string("the call was dropped without an answer"));
    // The last reference may be this one: WebKit's request is released on the main thread only.
    run_on_main([request = request_] { g_object_unref(request); });
  }

  void answer_json(std::string compact_json) override { finish(200, "application/json", std::move(compact_json)); }
  void answer_bytes(std::string bytes) override { finish(200, "application/octet-stream", std::move(bytes)); }
  void reject(std::string text) override { finish(400, "application/json", json_string(text)); }

 private:
  void finish(int status, std::string type, std::string body) {
    if (answered_.exchange(true)) return;
    web::WebResponse response{status, std::move(type), {{"Access-Control-Allow-Origin", origin_}}, std::move(body)};
    auto* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    run_on_main([request, response = std::move(response)]() mutable {
      finish_request(request, std::move(response));
      g_object_unref(request);
    });
  }

  WebKitURISchemeRequest* request_;
  std::string origin_;
  std::atomic<bool> answered_{false};
};

std::vector<std::pair<std::string, std::string>> request_headers(WebKitURISchemeRequest* request) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        soup,
        [](const char* name, const char* value, gpointer out) {
          static_cast<std::vector<std::pair<std::string, std::string>>*>(out)->emplace_back(name, value);
        },
        &headers);
  }
  return headers;
}

}  // namespace

IpcChannel::IpcChannel(std::string page_origin, std::vector<std::string> page_commands, CommandHandler handler,
                       std::function<bool(WebKitWebView*)> is_own_view)
    : origin_(std::move(page_origin)),
      page_commands_(std::move(page_commands)),
      handler_(std::move(handler)),
      is_own_view_(std::move(is_own_view)) {}

bool IpcChannel::from_own_page(WebKitURISchemeRequest* request) const {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view == nullptr || !is_own_view_(view)) return false;
  const char* shown = webkit_web_view_get_uri(view);
  if (shown == nullptr || !std::string_view(shown).starts_with(origin_ + "/")) return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  return origin != nullptr && origin == origin_;
}

void IpcChannel::handle(WebKitURISchemeRequest* request) {
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  if (!from_own_page(request)) {
    // No Access-Control-Allow-Origin: a foreign page cannot even read the refusal.
    finish_request(request, {403, "text/plain", {}, "refused: calls are accepted only from the application's own page"});
    return;
  }
  if (method == "OPTIONS") {
    // The preflight of a call with headers or a raw body.
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* asked = soup_message_headers_get_one(headers, "Access-Control-Request-Headers");
    finish_request(request, {204, "text/plain",
                             {{"Access-Control-Allow-Origin", origin_},
                              {"Access-Control-Allow-Methods", "POST"},
                              {"Access-Control-Allow-Headers", asked ? asked : "Content-Type"},
                              {"Access-Control-Max-Age", "600"}},
                             {}});
    return;
  }
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  app::CommandCall call;
  std::string_view path = uri.starts_with(kChannelPrefix) ? uri.substr(kChannelPrefix.size()) : std::string_view();
  call.name = percent_decode(path.substr(0, path.find_first_of("?#")));
  call.headers = request_headers(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  call.body_kind = type != nullptr && std::string_view(type) == "application/octet-stream"
                       ? app::CommandCall::BodyKind::Raw
                       : app::CommandCall::BodyKind::Json;
  call.responder = std::make_shared<SchemeResponder>(request, origin_);
  // A body cut short or beyond the bound is answered here: no command sees it as whole.
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  auto body = read_request_body(stream);
  if (stream != nullptr) g_object_unref(stream);
  if (!body) {
    call.responder->reject(command_error(body.error()));
    return;
  }
  call.body = std::move(*body);

  if (call.name.starts_with(kFrameworkPrefix)) {
    answer_page_command(call);
    return;
  }
  auto responder = call.responder;
  std::string name = call.name;
  if (!handler_(std::move(call))) responder->reject(fmt::format("command {} not found", name));
}

void IpcChannel::answer_page_command(const app::CommandCall& call) {
  if (std::find(page_commands_.begin(), page_commands_.end(), call.name) == page_commands_.end()) {
    call.responder->reject(fmt::format("{} not allowed", call.name));
    return;
  }
  // The page keeps its own listener table; the channel only hands out listener ids.
  if (call.name == kListen) {
    call.responder->answer_json(std::to_string(next_listener_id_++));
  } else {
    call.responder->answer_json("null");
  }
}

}  // namespace tavex::platform::gtk
