#pragma once
// Finishing a request of one of the web view's custom schemes: the status, the headers (with
// Content-Type among them, since WebKit drops a separately set type once headers are given, and
// Content-Length) and the body, always through a capped stream (capped_stream.hpp).

#include <webkit2/webkit2.h>

#include <cstdint>

#include "core/base/unique_fd.hpp"
#include "core/web/web_serving.hpp"

namespace tavex::platform::gtk {

// Answers the request with the response, handing its body to WebKit without a copy; main
// thread only.
void finish_request(WebKitURISchemeRequest* request, web::WebResponse response);

// Answers the request with the response's status and headers and, as the body, `length` bytes of
// the open file from `offset` on (the response's own body is not sent); main thread only.
void finish_request_with_file(WebKitURISchemeRequest* request, const web::WebResponse& head, UniqueFd file,
                              uint64_t offset, uint64_t length);

}  // namespace tavex::platform::gtk
