#include "platform/linux/gtk/capped_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavex::platform::gtk {
namespace {

// Either `bytes` (read from `offset` on) or the file `fd`; `remaining` counts what is left.
struct CappedStream {
  GInputStream parent;
  GBytes* bytes;
  int fd;
  guint64 offset;
  guint64 remaining;
};

struct CappedStreamClass {
  GInputStreamClass parent_class;
};

void capped_stream_pollable_init(GPollableInputStreamInterface* iface);

GType capped_stream_get_type();
G_DEFINE_TYPE_WITH_CODE(CappedStream, capped_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, capped_stream_pollable_init))

CappedStream* as_stream(gpointer object) { return reinterpret_cast<CappedStream*>(object); }

gssize read_capped(CappedStream* self, void* buffer, gsize count, GError** error) {
  const auto wanted = static_cast<gsize>(std::min<guint64>({count, self->remaining, kInlineReadBytes}));
  if (wanted == 0) return 0;
  if (self->bytes != nullptr) {
    std::memcpy(buffer, static_cast<const char*>(g_bytes_get_data(self->bytes, nullptr)) + self->offset, wanted);
    self->offset += wanted;
    self->remaining -= wanted;
    return static_cast<gssize>(wanted);
  }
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

gssize capped_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  return read_capped(as_stream(stream), buffer, count, error);
}

gssize capped_stream_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  return read_capped(as_stream(stream), buffer, count, error);
}

// Memory and regular files never make a reader wait.
gboolean capped_stream_is_readable(GPollableInputStream*) { return TRUE; }

GSource* capped_stream_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  GSource* ready = g_timeout_source_new(0);
  GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
  g_source_unref(ready);
  return source;
}

void release(CappedStream* self) {
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  g_clear_pointer(&self->bytes, g_bytes_unref);
}

gboolean capped_stream_close(GInputStream* stream, GCancellable*, GError**) {
  release(as_stream(stream));
  return TRUE;
}

void capped_stream_finalize(GObject* object) {
  release(as_stream(object));
  G_OBJECT_CLASS(capped_stream_parent_class)->finalize(object);
}

void capped_stream_class_init(CappedStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = capped_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = capped_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = capped_stream_close;
}

void capped_stream_pollable_init(GPollableInputStreamInterface* iface) {
  iface->is_readable = capped_stream_is_readable;
  iface->create_source = capped_stream_create_source;
  iface->read_nonblocking = capped_stream_read_nonblocking;
}

void capped_stream_init(CappedStream* self) {
  self->bytes = nullptr;
  self->fd = -1;
  self->offset = 0;
  self->remaining = 0;
}

}  // namespace

GInputStream* capped_stream_new_from_bytes(GBytes* bytes) {
  CappedStream* self = as_stream(g_object_new(capped_stream_get_type(), nullptr));
  self->bytes = g_bytes_ref(bytes);
  self->remaining = g_bytes_get_size(bytes);
  return G_INPUT_STREAM(self);
}

GInputStream* capped_stream_new_from_file(UniqueFd file, uint64_t offset, uint64_t length) {
  CappedStream* self = as_stream(g_object_new(capped_stream_get_type(), nullptr));
  self->fd = file.release();
  self->offset = offset;
  self->remaining = length;
  return G_INPUT_STREAM(self);
}

}  // namespace tavex::platform::gtk
