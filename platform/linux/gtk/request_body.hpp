#pragma once
// The body of a page's request on one of the shell's schemes, read whole from WebKit's stream:
// a body that cannot be read to its end never reaches a command as if it were complete, and no
// body grows beyond the bound. Any thread; the stream is the caller's.

#include <gio/gio.h>

#include <cstddef>
#include <string>

#include "core/base/error.hpp"

namespace tavex::platform::gtk {

// Eight of the page's 8 MiB pieces: more than any call the page makes.
inline constexpr size_t kMaxRequestBody = 64u << 20;

// The refusal of a body over the bound: refused "the request body is over {limit} bytes".
Error request_body_over(size_t limit = kMaxRequestBody);

// The bytes until the stream ends; an empty body arrives as no stream (nullptr). io with the
// stream's message when a read fails, request_body_over(limit) once more than `limit` bytes
// arrive.
Result<std::string> read_request_body(GInputStream* stream, size_t limit = kMaxRequestBody);

}  // namespace tavex::platform::gtk
