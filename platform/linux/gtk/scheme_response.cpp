#include "platform/linux/gtk/scheme_response.hpp"

#include <string>

namespace tavex::platform::gtk {

void finish_request_with_stream(WebKitURISchemeRequest* request, const web::WebResponse& head, GInputStream* body,
                                int64_t length) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(head.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", head.content_type.c_str());
  for (const auto& [name, value] : head.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_request(WebKitURISchemeRequest* request, web::WebResponse response) {
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer owner) { delete static_cast<std::string*>(owner); }, body);
  const auto length = static_cast<int64_t>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  finish_request_with_stream(request, response, stream, length);
  g_object_unref(stream);
}

}  // namespace tavex::platform::gtk
