/*
 * A GInputStream over either an in-memory GBytes or a FileReadAhead worker, used as a scheme
 * answer's body; each read returns at most kInlineReadBytes bytes. A blocking read of a file loops
 * over non-blocking takes and, between them, polls the worker's ready descriptor and the
 * cancellable. The pollable interface exposes the same descriptor as a source, so a main loop can
 * wait without blocking. Closing stops the worker and drops the bytes, and finalizing also frees
 * the heap-held pointer to the worker.
 */
#include "platform/linux/gtk/capped_stream.hpp"

#include <glib-unix.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/linux/gtk/file_read_ahead.hpp"

namespace tavex::platform::gtk {
namespace {

// Either `bytes` (read from `offset` on, `remaining` left) or the file's read-ahead.
struct CappedStream {
  GInputStream parent;
  GBytes* bytes;
  guint64 offset;
  guint64 remaining;
  // Held through a heap pointer because the GObject instance is plain C memory in which no C++
  // constructor runs; null for a memory stream.
  std::shared_ptr<FileReadAhead>* ahead;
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
  // A file read is capped the same way, and take's would-block error passes through to the caller.
  if (self->ahead != nullptr) return (*self->ahead)->take(buffer, std::min(count, kInlineReadBytes), error);
  // With 3000 bytes remaining and a count of 100000, at most 3000 are copied; once remaining is 0
  // every read returns 0, the end.
  const auto wanted = static_cast<gsize>(std::min<guint64>({count, self->remaining, kInlineReadBytes}));
  if (wanted == 0) return 0;
  std::memcpy(buffer, static_cast<const char*>(g_bytes_get_data(self->bytes, nullptr)) + self->offset, wanted);
  self->offset += wanted;
  self->remaining -= wanted;
  return static_cast<gssize>(wanted);
}

bool would_block(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK); }

// Waits for the file's worker, or for the cancellable.
gssize capped_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                          GError** error) {
  CappedStream* self = as_stream(stream);
  for (;;) {
    GError* pending = nullptr;
    const gssize n = read_capped(self, buffer, count, &pending);
    // Success, end or any error other than would-block ends the loop; only would-block waits.
    if (n >= 0 || !would_block(pending)) {
      if (pending != nullptr) g_propagate_error(error, pending);
      return n;
    }
    g_error_free(pending);
    GPollFD watched[2] = {{(*self->ahead)->ready_fd(), G_IO_IN, 0}, {}};
    // A null cancellable gives no descriptor, so only the worker's descriptor is watched and the
    // wait has no limit.
    const bool cancellable_fd = g_cancellable_make_pollfd(cancellable, &watched[1]);
    (void)g_poll(watched, cancellable_fd ? 2 : 1, -1);
    if (cancellable_fd) g_cancellable_release_fd(cancellable);
    // A wake-up caused by cancellation fails the read as cancelled; any other wake-up tries again.
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  }
}

gssize capped_stream_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  return read_capped(as_stream(stream), buffer, count, error);
}

// Memory never makes a reader wait; a file does until its worker has read the first bytes.
gboolean capped_stream_is_readable(GPollableInputStream* stream) {
  CappedStream* self = as_stream(stream);
  return self->ahead == nullptr || (*self->ahead)->readable();
}

GSource* capped_stream_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  CappedStream* self = as_stream(stream);
  GSource* ready = self->ahead != nullptr ? g_unix_fd_source_new((*self->ahead)->ready_fd(), G_IO_IN)
                                          : g_timeout_source_new(0);
  GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
  g_source_unref(ready);
  return source;
}

void release(CappedStream* self) {
  // Stops the worker but keeps the pointer, so a read after close still finds a live object.
  if (self->ahead != nullptr) (*self->ahead)->stop();
  g_clear_pointer(&self->bytes, g_bytes_unref);
}

gboolean capped_stream_close(GInputStream* stream, GCancellable*, GError**) {
  release(as_stream(stream));
  return TRUE;
}

void capped_stream_finalize(GObject* object) {
  CappedStream* self = as_stream(object);
  release(self);
  delete self->ahead;
  self->ahead = nullptr;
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
  self->offset = 0;
  self->remaining = 0;
  self->ahead = nullptr;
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
  self->ahead = new std::shared_ptr<FileReadAhead>(FileReadAhead::start(std::move(file), offset, length));
  return G_INPUT_STREAM(self);
}

}  // namespace tavex::platform::gtk
