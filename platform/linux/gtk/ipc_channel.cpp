/*
 * Turns calls from the page into app::CommandCall values and answers each one once. Calls arrive
 * by two paths. handle() takes "ipc" scheme requests: it checks them with from_own_page() and
 * reads the body with read_request_body(). handle_message() takes user messages from the web
 * extension: it checks the view and its page, then unpacks a GVariant, taking a raw body from a
 * sealed memory file. Each call carries a responder (SchemeResponder or MessageResponder) that
 * queues its single answer on the main thread; an atomic flag lets the first answer win, and the
 * destructor rejects a call that was never answered.
 */
#include "platform/linux/gtk/ipc_channel.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/base/unique_fd.hpp"
#include "core/files/file_io.hpp"
#include "core/text/percent_coding.hpp"
#include "platform/linux/gtk/file_work.hpp"
#include "platform/linux/gtk/main_thread.hpp"
#include "platform/linux/gtk/request_body.hpp"
#include "platform/linux/gtk/scheme_response.hpp"
#include "platform/linux/webext/ipc_extension_protocol.hpp"

namespace tavex::platform::gtk {
namespace {

// When a request URI does not start with this prefix, the path is empty, so the call reaches the
// handler with an empty name.
constexpr std::string_view kChannelPrefix = "ipc://localhost/";
// On the scheme path, names with this prefix go to answer_page_command() and never reach the
// handler.
constexpr std::string_view kFrameworkPrefix = "plugin:";
// The one page command that answers a fresh listener id; every other granted page command answers
// null.
constexpr std::string_view kListen = "plugin:event|listen";

// Builds a JSON string literal of the text, so that the page's response.json() yields the text
// itself; the replace handler turns invalid UTF-8 into replacement characters instead of throwing.
std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Answers a request once, on the main thread, whichever thread answers.
class SchemeResponder final : public app::Responder, public std::enable_shared_from_this<SchemeResponder> {
 public:
  // Holds its own reference to the request, so the responder may outlive the scheme callback and
  // still be answered later from another thread.
  SchemeResponder(WebKitURISchemeRequest* request, std::string origin)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), origin_(std::move(origin)) {}
  ~SchemeResponder() override {
    // A call that nobody answered must not leave the page waiting for ever.
    if (!answered_) finish(400, "application/json", json_string("the call was dropped without an answer"));
    // The last reference may be this one: WebKit's request is released on the main thread only.
    run_on_main([request = request_] { g_object_unref(request); });
  }

  // Successes are 200 and rejections 400; the page script throws the parsed 400 body, which is why
  // reject sends the text as a JSON string.
  void answer_json(std::string compact_json) override { finish(200, "application/json", std::move(compact_json)); }
  void answer_bytes(std::string bytes) override { finish(200, "application/octet-stream", std::move(bytes)); }
  void reject(std::string text) override { finish(400, "application/json", json_string(text)); }

  // The bytes are read whole as file work, not on the main thread that calls: a slow disk must
  // not hold the window. They are answered, or the read's failure rejected, as the caller would.
  bool answer_file(int fd, uint64_t offset, uint64_t length) override {
    // Duplicated so that the caller keeps its own descriptor and may close it; a failed duplicate
    // returns false and the call stays unanswered.
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy) return false;
    // Capturing shared_from_this keeps the responder alive until the read ends; this needs the
    // responder to be owned by a shared_ptr, as handle() creates it, or shared_from_this throws.
    run_file_work([self = shared_from_this(), span = FileSpan{std::move(copy), offset, length}] {
      Result<std::string> bytes = read_span(span);
      if (bytes) {
        self->answer_bytes(std::move(*bytes));
      } else {
        self->reject(command_error(bytes.error()));
      }
    });
    return true;
  }

 private:
  void finish(int status, std::string type, std::string body) {
    // exchange returns the previous value, so only the first of several answers, even from
    // different threads, builds a response; later ones return here.
    if (answered_.exchange(true)) return;
    // The page reads a byte answer into a buffer of the announced length.
    web::WebResponse response{status,
                              std::move(type),
                              {{"Access-Control-Allow-Origin", origin_}, {"Access-Control-Expose-Headers", "Content-Length"}},
                              std::make_shared<const std::string>(std::move(body))};
    // An extra reference for the queued work, so the request survives until finish_request runs
    // even if the responder is destroyed first.
    auto* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    run_on_main([request, response = std::move(response)]() mutable {
      finish_request(request, std::move(response));
      g_object_unref(request);
    });
  }

  WebKitURISchemeRequest* request_;
  std::string origin_;
  // Set by the first finish(); the destructor reads it to decide whether a dropped call still
  // needs its rejection.
  std::atomic<bool> answered_{false};
};

// Answers a user message of the web extension once, on the main thread, whichever thread answers.
class MessageResponder final : public app::Responder {
 public:
  // Holds its own reference to the message so that a reply can be sent after the signal handler
  // returns, from any thread.
  explicit MessageResponder(WebKitUserMessage* message)
      : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}
  ~MessageResponder() override {
    if (!answered_) reject("the call was dropped without an answer");
    run_on_main([message = message_] { g_object_unref(message); });
  }

  void answer_json(std::string compact_json) override { finish(ipc_extension::kAnswerJson, std::move(compact_json)); }
  // Bytes travel in the byte-array slot with empty text; JSON and rejection text travel in the
  // text slot with an empty array.
  void answer_bytes(std::string bytes) override { finish(ipc_extension::kAnswerBytes, {}, std::move(bytes)); }
  void reject(std::string text) override { finish(ipc_extension::kAnswerRejected, std::move(text)); }

  // Only a regular file open for reading alone is handed to the web process.
  bool answer_file(int fd, uint64_t offset, uint64_t length) override {
    struct stat st {};
    // A failed check returns false without answering and without taking the descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) return false;
    GUnixFDList* descriptors = g_unix_fd_list_new();
    // The list holds a duplicate of the descriptor (GIO duplicates on append), so the caller's
    // descriptor stays the caller's.
    if (g_unix_fd_list_append(descriptors, fd, nullptr) < 0) {
      g_object_unref(descriptors);
      return false;
    }
    finish(ipc_extension::kAnswerFile, {}, {}, offset, length, descriptors);
    return true;
  }

 private:
  void finish(const char* kind, std::string text, std::string bytes = {}, uint64_t offset = 0, uint64_t length = 0,
              GUnixFDList* descriptors = nullptr) {
    if (answered_.exchange(true)) {
      // finish() owns the list it is handed, so a late answer must still release it.
      if (descriptors) g_object_unref(descriptors);
      return;
    }
    // The bytes stay in this heap string, and the GBytes owns it through the free function, which
    // deletes it when the last reference goes.
    auto* owned = new std::string(std::move(bytes));
    GBytes* content = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                 [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    // The form of ipc_extension::kAnswerFormat.
    GVariant* parameters = g_variant_new("(ss@aytt)", kind, text.c_str(),
                                         g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, content, TRUE),
                                         static_cast<guint64>(offset), static_cast<guint64>(length));
    // The variant took its own reference to content, so this one is dropped.
    g_bytes_unref(content);
    // The reply is built under the call message's own name; our reference to the descriptor list
    // is dropped right after.
    WebKitUserMessage* answer = webkit_user_message_new_with_fd_list(ipc_extension::kCallMessage, parameters, descriptors);
    if (descriptors) g_object_unref(descriptors);
    // The answer is floating: sending the reply takes it.
    auto* message = WEBKIT_USER_MESSAGE(g_object_ref(message_));
    run_on_main([message, answer] {
      webkit_user_message_send_reply(message, answer);
      g_object_unref(message);
    });
  }

  WebKitUserMessage* message_;
  std::atomic<bool> answered_{false};
};

// The raw body of an extension call: the bytes of the one memory file that the message carries,
// which must be sealed against change; refused when it is not, or when it holds more than the
// scheme's bound for a request body.
Result<std::string> sealed_body(WebKitUserMessage* message) {
  // Every shape failure gives the same refusal, so the page cannot tell which check failed.
  const Error malformed = Error::refused("the call is malformed");
  GUnixFDList* descriptors = webkit_user_message_get_fd_list(message);
  // Exactly one descriptor is expected; none or several is malformed.
  if (descriptors == nullptr || g_unix_fd_list_get_length(descriptors) != 1) return fail(malformed);
  // g_unix_fd_list_get returns a new duplicate, so the UniqueFd closes only this copy.
  UniqueFd file(g_unix_fd_list_get(descriptors, 0, nullptr));
  struct stat st {};
  // A missing descriptor gives -1 here and so the malformed refusal; files that cannot be sealed
  // make F_GET_SEALS fail as well.
  const int seals = file ? ::fcntl(file.get(), F_GET_SEALS) : -1;
  // Every seal in kBodySeals must be set, while extra seals are accepted.
  if (seals < 0 || (seals & ipc_extension::kBodySeals) != ipc_extension::kBodySeals ||
      ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(malformed);
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  // Checked against the file's size before any read, so an oversized file is never read.
  if (size > kMaxRequestBody) return fail(request_body_over());
  return read_span(FileSpan{std::move(file), 0, size});
}

// soup calls the callback once per header value, so a repeated header becomes several pairs, in
// soup's order.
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

// Three checks must all pass: the view is one of the application's, the page it shows starts with
// the origin plus "/", and the Origin header equals the origin exactly. The slash matters: with an
// origin O, a page at O followed by "x/..." fails the prefix check.
bool IpcChannel::from_own_page(WebKitURISchemeRequest* request) const {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view == nullptr || !is_own_view_(view)) return false;
  const char* shown = webkit_web_view_get_uri(view);
  if (shown == nullptr || !std::string_view(shown).starts_with(origin_ + "/")) return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  // Compares the C string with the std::string by content; a request without an Origin header is
  // refused.
  return origin != nullptr && origin == origin_;
}

void IpcChannel::handle(WebKitURISchemeRequest* request) {
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  // Checked before anything else, the preflight included, so a foreign page gets no CORS headers
  // at all.
  if (!from_own_page(request)) {
    // No Access-Control-Allow-Origin: a foreign page cannot even read the refusal.
    finish_request(request, {403,
                             "text/plain",
                             {},
                             std::make_shared<const std::string>(
                                 "refused: calls are accepted only from the application's own page")});
    return;
  }
  if (method == "OPTIONS") {
    // The preflight of a call with headers or a raw body.
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    // Echoes whatever headers the page asked for, or only Content-Type when it asked for none;
    // Max-Age lets the page reuse this answer for 600 seconds.
    const char* asked = soup_message_headers_get_one(headers, "Access-Control-Request-Headers");
    finish_request(request, {204, "text/plain",
                             {{"Access-Control-Allow-Origin", origin_},
                              {"Access-Control-Allow-Methods", "POST"},
                              {"Access-Control-Allow-Headers", asked ? asked : "Content-Type"},
                              {"Access-Control-Max-Age", "600"}},
                             nullptr});
    return;
  }
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  app::CommandCall call;
  std::string_view path = uri.starts_with(kChannelPrefix) ? uri.substr(kChannelPrefix.size()) : std::string_view();
  call.name = percent_decode(path.substr(0, path.find_first_of("?#")));
  call.headers = request_headers(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  // Only the exact media type application/octet-stream is raw; soup returns it without parameters,
  // and anything else, the page's text/plain included, is JSON.
  call.body_kind = type != nullptr && std::string_view(type) == "application/octet-stream"
                       ? app::CommandCall::BodyKind::Raw
                       : app::CommandCall::BodyKind::Json;
  // Created before the body is read, so that a body failure also gets the 400 with the CORS
  // headers.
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
  // Copies are kept before the call is moved into the handler; if the handler has already answered
  // and then returns false, the rejection is dropped by the responder's flag.
  auto responder = call.responder;
  std::string name = call.name;
  if (!handler_(std::move(call))) responder->reject(fmt::format("command {} not found", name));
}

bool IpcChannel::handle_message(WebKitWebView* view, WebKitUserMessage* message) {
  // False leaves other messages to the caller.
  if (std::string_view(webkit_user_message_get_name(message)) != ipc_extension::kCallMessage) return false;
  // Created first, so every refusal below goes back as a reply to the message.
  auto responder = std::make_shared<MessageResponder>(message);
  const char* shown = webkit_web_view_get_uri(view);
  // Messages carry no Origin header, so only the view and the page it shows are checked.
  if (!is_own_view_(view) || shown == nullptr || !std::string_view(shown).starts_with(origin_ + "/")) {
    responder->reject("refused: calls are accepted only from the application's own page");
    return true;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  // The type check comes before g_variant_get, so the format string below matches the parameters.
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(ipc_extension::kCallFormat))) {
    responder->reject("refused: the call is malformed");
    return true;
  }
  app::CommandCall call;
  const char* name = nullptr;
  GVariantIter* headers = nullptr;
  GVariant* body = nullptr;
  gboolean raw = FALSE;
  // name borrows from parameters, which the message owns; body and headers are new references,
  // freed below.
  g_variant_get(parameters, "(&sa(ss)@ayb)", &name, &headers, &body, &raw);
  call.name = name;
  const char* header_name = nullptr;
  const char* header_value = nullptr;
  while (g_variant_iter_next(headers, "(&s&s)", &header_name, &header_value)) {
    call.headers.emplace_back(header_name, header_value);
  }
  g_variant_iter_free(headers);
  gsize size = 0;
  // Points into the variant's data, valid only until the unref below, which is why the bytes are
  // copied before it.
  const auto* json = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
  // The scheme's bound, before the body is copied: no command sees a longer one as whole.
  if (size > kMaxRequestBody) {
    g_variant_unref(body);
    responder->reject(command_error(request_body_over()));
    return true;
  }
  call.body.assign(json, size);
  g_variant_unref(body);
  // For a raw call, the array that was just checked is replaced by the sealed file's contents.
  if (raw) {
    Result<std::string> bytes = sealed_body(message);
    if (!bytes) {
      responder->reject(command_error(bytes.error()));
      return true;
    }
    call.body = std::move(*bytes);
  }
  call.body_kind = raw ? app::CommandCall::BodyKind::Raw : app::CommandCall::BodyKind::Json;
  call.responder = responder;
  // Checked last: a command outside the carried list is rejected here, even when the handler would
  // know it.
  if (std::find(ipc_extension::kCarriedCommands.begin(), ipc_extension::kCarriedCommands.end(), call.name) ==
      ipc_extension::kCarriedCommands.end()) {
    responder->reject(fmt::format("{} is not carried by the web extension", call.name));
    return true;
  }
  // name still points into the message's parameters, which the responder keeps alive, so it is
  // valid after call was moved.
  if (!handler_(std::move(call))) responder->reject(fmt::format("command {} not found", name));
  return true;
}

void IpcChannel::answer_page_command(const app::CommandCall& call) {
  // The list granted at construction; these names never reach the handler.
  if (std::find(page_commands_.begin(), page_commands_.end(), call.name) == page_commands_.end()) {
    call.responder->reject(fmt::format("{} not allowed", call.name));
    return;
  }
  // The page keeps its own listener table; the channel only hands out listener ids.
  if (call.name == kListen) {
    // One counter for every event, starting at 1; unlisten answers null because the channel keeps
    // no record of the ids it handed out.
    call.responder->answer_json(std::to_string(next_listener_id_++));
  } else {
    call.responder->answer_json("null");
  }
}

}  // namespace tavex::platform::gtk
