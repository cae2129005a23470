/*
 * Reads a page's request body from WebKit's stream into one string, 256 KiB per read, and stops at
 * the end of the stream, at a failed read or at the size bound.
 */
#include "platform/linux/gtk/request_body.hpp"

#include <fmt/format.h>

#include <vector>

namespace tavex::platform::gtk {

Error request_body_over(size_t limit) {
  return Error::refused(fmt::format("the request body is over {} bytes", limit));
}

Result<std::string> read_request_body(GInputStream* stream, size_t limit) {
  std::string body;
  if (stream == nullptr) return body;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    GError* error = nullptr;
    const gssize got = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error);
    if (got < 0) {
      Error failure = Error::io_message(error != nullptr ? error->message : "the request body could not be read");
      g_clear_error(&error);
      return fail(std::move(failure));
    }
    if (got == 0) return body;
    // This compares against the room left rather than the sum, so the check cannot overflow, and
    // body.size() never exceeds limit. For example, with 100 bytes of room, a 256 KiB read refuses
    // the body.
    if (static_cast<size_t>(got) > limit - body.size()) {
      return fail(request_body_over(limit));
    }
    body.append(buffer.data(), static_cast<size_t>(got));
  }
}

}  // namespace tavex::platform::gtk
