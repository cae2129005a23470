#pragma once
// Finishing a request of one of the web view's custom schemes: the status, the headers (with
// Content-Type among them, since WebKit drops a separately set type once headers are given)
// and the body.

#include <webkit2/webkit2.h>

#include <cstdint>

#include "core/web/web_serving.hpp"

namespace tavex::platform::gtk {

// Answers the request with the response; main thread only.
void finish_request(WebKitURISchemeRequest* request, web::WebResponse response);

// Answers the request with a body read from the stream (its length, or -1 when unknown);
// main thread only.
void finish_request_with_stream(WebKitURISchemeRequest* request, const web::WebResponse& head, GInputStream* body,
                                int64_t length);

}  // namespace tavex::platform::gtk
