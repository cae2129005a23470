#include "platform/linux/gtk/asset_scheme.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "core/web/asset_serving.hpp"

namespace tavex::platform::gtk {
namespace {

// A stream over `length` bytes of an open file from `offset` on; it owns the descriptor. WebKit
// reads it from a worker of GIO, with pread, so no shared file position is involved.
struct FileRangeStream {
  GInputStream parent;
  int fd;
  guint64 offset;
  guint64 remaining;
};

struct FileRangeStreamClass {
  GInputStreamClass parent_class;
};

GType file_range_stream_get_type();
G_DEFINE_TYPE(FileRangeStream, file_range_stream, G_TYPE_INPUT_STREAM)

FileRangeStream* as_stream(gpointer object) { return reinterpret_cast<FileRangeStream*>(object); }

gssize file_range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  FileRangeStream* self = as_stream(stream);
  const gsize wanted = static_cast<gsize>(std::min<guint64>(count, self->remaining));
  if (wanted == 0) return 0;
  ssize_t n;
  do {
    n = ::pread(self->fd, buffer, wanted, static_cast<off_t>(self->offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int failure = errno;
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(failure), "%s", g_strerror(failure));
    return -1;
  }
  // A file that shrank meanwhile ends the body early; WebKit sees fewer bytes than announced.
  if (n == 0) self->remaining = 0;
  self->offset += static_cast<guint64>(n);
  self->remaining -= static_cast<guint64>(n);
  return n;
}

gboolean file_range_stream_close(GInputStream* stream, GCancellable*, GError**) {
  FileRangeStream* self = as_stream(stream);
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  return TRUE;
}

void file_range_stream_finalize(GObject* object) {
  FileRangeStream* self = as_stream(object);
  if (self->fd >= 0) ::close(self->fd);
  G_OBJECT_CLASS(file_range_stream_parent_class)->finalize(object);
}

void file_range_stream_class_init(FileRangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = file_range_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = file_range_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = file_range_stream_close;
}

void file_range_stream_init(FileRangeStream* self) { self->fd = -1; }

GInputStream* file_range_stream_new(UniqueFd file, guint64 offset, guint64 length) {
  FileRangeStream* self = as_stream(g_object_new(file_range_stream_get_type(), nullptr));
  self->fd = file.release();
  self->offset = offset;
  self->remaining = length;
  return G_INPUT_STREAM(self);
}

struct SchemeState {
  std::shared_ptr<const AssetScope> scope;
  std::string origin;
};

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    default: return "Internal Server Error";
  }
}

void answer_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const SchemeState*>(data);
  SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
  const char* range = asked ? soup_message_headers_get_one(asked, "Range") : nullptr;
  AssetResponse answer = serve_asset(*state->scope, webkit_uri_scheme_request_get_uri(request),
                                     range ? std::optional<std::string_view>(range) : std::nullopt, state->origin);

  GInputStream* body;
  gint64 length;
  if (answer.file) {
    body = file_range_stream_new(std::move(answer.file), answer.offset, answer.length);
    length = static_cast<gint64>(answer.length);
  } else {
    GBytes* text = g_bytes_new(answer.text.data(), answer.text.size());
    body = g_memory_input_stream_new_from_bytes(text);
    g_bytes_unref(text);
    length = static_cast<gint64>(answer.text.size());
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  g_object_unref(body);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), reason_of(answer.status));
  // The headers replace what set_content_type would give, so the type goes among them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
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
