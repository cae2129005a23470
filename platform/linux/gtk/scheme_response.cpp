/*
 * Answers custom-scheme requests from a web response. The body is either the in-memory bytes,
 * wrapped in GBytes without a copy, or a range of an open file. Both kinds become a capped stream.
 * finish_with_stream then sets the status, Content-Type, the response's headers and Content-Length
 * before finishing the request. Each public function releases its own stream reference after
 * handing the stream over.
 */
#include "platform/linux/gtk/scheme_response.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/gtk/capped_stream.hpp"

namespace tavex::platform::gtk {
namespace {

void finish_with_stream(WebKitURISchemeRequest* request, const web::WebResponse& head, GInputStream* body,
                        uint64_t length) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(head.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", head.content_type.c_str());
  for (const auto& [name, value] : head.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // Content-Length is set after the response's own headers are appended, so it replaces any
  // Content-Length they carried with the stream's length.
  soup_message_headers_set_content_length(headers, static_cast<goffset>(length));
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void finish_request(WebKitURISchemeRequest* request, web::WebResponse response) {
  // The bytes stay where they are: the stream's reference keeps their owner alive.
  auto* owner = new std::shared_ptr<const std::string>(std::move(response.body));
  // A response without a body becomes an empty view. The GBytes then holds zero bytes but still
  // owns the heap holder, which its free function deletes.
  const std::string_view body = *owner ? std::string_view(**owner) : std::string_view();
  GBytes* bytes = g_bytes_new_with_free_func(
      body.data(), body.size(), [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); },
      owner);
  GInputStream* stream = capped_stream_new_from_bytes(bytes);
  // The size is read while this function still holds its reference to the bytes, before
  // g_bytes_unref below.
  const uint64_t length = g_bytes_get_size(bytes);
  g_bytes_unref(bytes);
  finish_with_stream(request, response, stream, length);
  g_object_unref(stream);
}

void finish_request_with_file(WebKitURISchemeRequest* request, const web::WebResponse& head, UniqueFd file,
                              uint64_t offset, uint64_t length) {
  GInputStream* stream = capped_stream_new_from_file(std::move(file), offset, length);
  finish_with_stream(request, head, stream, length);
  g_object_unref(stream);
}

}  // namespace tavex::platform::gtk
