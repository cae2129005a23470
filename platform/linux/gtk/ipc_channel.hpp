#pragma once
// The page's command channel: requests on the "ipc" scheme (POST ipc://localhost/<command>,
// JSON or raw bytes in the body, string arguments in request headers) become command calls for
// the command handler; the answer goes back as the response (200 with JSON or bytes, 400 with
// the rejection text as a JSON string).
//
// Only the application's own web view showing a page of the application's origin may call, and
// only with that Origin header: any other caller, or a request without an Origin, is refused.
// The framework's own page commands are answered here: the granted ones (event listen and
// unlisten), every other one refused with a text that names it.
//
// The large byte commands may also arrive as user messages of the page's web extension
// (webext/ipc_extension_protocol.hpp), under the same rules: only from the application's own web
// view showing a page of the application's origin, and no body, JSON or raw, over the scheme's
// bound (request_body.hpp); a byte answer of a file is then handed over as a read-only
// descriptor and a range.
//
// Threads: handle() and handle_message() run on the main thread; a call may be answered from any
// thread. A byte answer of a file over the scheme is read on the file-work threads
// (file_work.hpp), never on the main thread.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/page_call.hpp"

namespace tavex::platform::gtk {

// False when the handler does not know the command; the channel then rejects the call.
using CommandHandler = std::function<bool(app::CommandCall)>;

class IpcChannel {
 public:
  // `is_own_view` tells whether a web view is one of the application's windows.
  IpcChannel(std::string page_origin, std::vector<std::string> page_commands, CommandHandler handler,
             std::function<bool(WebKitWebView*)> is_own_view);

  void handle(WebKitURISchemeRequest* request);
  // False when the message is not a call of the web extension; otherwise the call is answered
  // by a reply to the message.
  bool handle_message(WebKitWebView* view, WebKitUserMessage* message);

 private:
  bool from_own_page(WebKitURISchemeRequest* request) const;
  void answer_page_command(const app::CommandCall& call);

  std::string origin_;
  std::vector<std::string> page_commands_;
  CommandHandler handler_;
  std::function<bool(WebKitWebView*)> is_own_view_;
  uint64_t next_listener_id_ = 1;
};

}  // namespace tavex::platform::gtk
