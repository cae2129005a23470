// A GStreamer source element for "asset://localhost/" addresses, loaded into the web view's media
// pipeline (which admits no custom scheme of the web view itself). It never opens a file: it asks
// the running shell's asset broker for an open descriptor and reads only that, so what plays is
// exactly what the shell's asset scope serves. Seekable; reads with pread at the asked offset.

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/linux/asset_broker_client.hpp"

namespace {

// uri is the owned copy of the address set through the URI handler; fd is the descriptor granted
// by the broker, -1 whenever the element is not started.
struct AssetSource {
  GstBaseSrc parent;
  gchar* uri;
  int fd;
};

struct AssetSourceClass {
  GstBaseSrcClass parent_class;
};

GType asset_source_get_type();
void asset_source_uri_handler_init(gpointer iface, gpointer data);

// Defines the type as a GstBaseSrc subclass that also implements GstURIHandler, so a pipeline can
// create it from an "asset" address.
G_DEFINE_TYPE_WITH_CODE(AssetSource, asset_source, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, asset_source_uri_handler_init))

AssetSource* as_source(gpointer object) { return reinterpret_cast<AssetSource*>(object); }

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

// GstBaseSrc calls this when the element starts: it asks the broker named in the environment for
// the file and keeps the granted descriptor. A missing address, missing variable or refusal posts
// an element error with its reason and fails the start.
gboolean asset_source_start(GstBaseSrc* base) {
  AssetSource* self = as_source(base);
  if (!self->uri) {
    GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("no asset address was given"), (nullptr));
    return FALSE;
  }
  const char* broker = std::getenv(tavex::platform::kAssetBrokerVariable);
  if (!broker || !*broker) {
    GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("no asset broker: %s is not set", tavex::platform::kAssetBrokerVariable),
                      (nullptr));
    return FALSE;
  }
  auto file = tavex::platform::request_asset_file(broker, self->uri);
  if (!file) {
    GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", file.error().text().c_str()), ("address %s", self->uri));
    return FALSE;
  }
  // Ownership moves from UniqueFd to the element; stop and finalize close it.
  self->fd = file->release();
  return TRUE;
}

gboolean asset_source_stop(GstBaseSrc* base) {
  AssetSource* self = as_source(base);
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  return TRUE;
}

// Asked anew each time: a stored file may still be growing while a download runs.
gboolean asset_source_get_size(GstBaseSrc* base, guint64* size) {
  // fstat on -1 fails, so the size stays unknown until start has succeeded.
  struct stat st {};
  if (::fstat(as_source(base)->fd, &st) != 0) return FALSE;
  *size = static_cast<guint64>(st.st_size);
  return TRUE;
}

gboolean asset_source_is_seekable(GstBaseSrc*) { return TRUE; }

// Fills the buffer from exactly the asked offset, looping because pread may return fewer bytes
// than asked and retrying an interrupted read. A short read at the end of the file shrinks the
// buffer; nothing read means end of stream. Example: length 65536 at offset 100000 of a
// 120000-byte file gives a 20000-byte buffer spanning offsets 100000 to 120000.
GstFlowReturn asset_source_fill(GstBaseSrc* base, guint64 offset, guint length, GstBuffer* buffer) {
  AssetSource* self = as_source(base);
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return GST_FLOW_ERROR;
  gsize done = 0;
  while (done < length) {
    const ssize_t n = ::pread(self->fd, map.data + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before unmapping, which may change it.
      const int failure = errno;
      gst_buffer_unmap(buffer, &map);
      GST_ELEMENT_ERROR(self, RESOURCE, READ, ("asset read failed: %s", g_strerror(failure)), (nullptr));
      return GST_FLOW_ERROR;
    }
    if (n == 0) break;
    done += static_cast<gsize>(n);
  }
  gst_buffer_unmap(buffer, &map);
  if (done == 0) return GST_FLOW_EOS;
  gst_buffer_resize(buffer, 0, static_cast<gssize>(done));
  // Byte offsets let downstream elements place the buffer within the file.
  GST_BUFFER_OFFSET(buffer) = offset;
  GST_BUFFER_OFFSET_END(buffer) = offset + done;
  return GST_FLOW_OK;
}

void asset_source_finalize(GObject* object) {
  AssetSource* self = as_source(object);
  // Closes the descriptor when the element is dropped without being stopped.
  if (self->fd >= 0) ::close(self->fd);
  g_free(self->uri);
  G_OBJECT_CLASS(asset_source_parent_class)->finalize(object);
}

void asset_source_class_init(AssetSourceClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = asset_source_finalize;
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, "Tavex asset source", "Source/File",
                                        "Reads the local files that the Tavex shell serves as asset addresses",
                                        "Tavex");
  GstBaseSrcClass* base_class = GST_BASE_SRC_CLASS(klass);
  base_class->start = asset_source_start;
  base_class->stop = asset_source_stop;
  base_class->get_size = asset_source_get_size;
  base_class->is_seekable = asset_source_is_seekable;
  base_class->fill = asset_source_fill;
}

void asset_source_init(AssetSource* self) {
  self->uri = nullptr;
  self->fd = -1;
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
  // The block size is the length GstBaseSrc asks of fill by default.
  gst_base_src_set_blocksize(GST_BASE_SRC(self), 64 * 1024);
}

GstURIType asset_source_uri_type(GType) { return GST_URI_SRC; }

const gchar* const* asset_source_protocols(GType) {
  static const gchar* const protocols[] = {"asset", nullptr};
  return protocols;
}

gchar* asset_source_get_uri(GstURIHandler* handler) { return g_strdup(as_source(handler)->uri); }

gboolean asset_source_set_uri(GstURIHandler* handler, const gchar* uri, GError** error) {
  AssetSource* self = as_source(handler);
  // The address may change only while stopped, because start reads it once to ask the broker.
  if (GST_STATE(self) != GST_STATE_NULL && GST_STATE(self) != GST_STATE_READY) {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE, "the address cannot change while the element runs");
    return FALSE;
  }
  g_free(self->uri);
  self->uri = g_strdup(uri);
  return TRUE;
}

void asset_source_uri_handler_init(gpointer iface, gpointer) {
  auto* handler = static_cast<GstURIHandlerInterface*>(iface);
  handler->get_type = asset_source_uri_type;
  handler->get_protocols = asset_source_protocols;
  handler->get_uri = asset_source_get_uri;
  handler->set_uri = asset_source_set_uri;
}

gboolean plugin_init(GstPlugin* plugin) {
  // Primary rank makes this element preferred when a pipeline looks for a source for "asset"
  // addresses.
  return gst_element_register(plugin, "tavexassetsrc", GST_RANK_PRIMARY, asset_source_get_type());
}

}  // namespace

// GST_PLUGIN_DEFINE expects PACKAGE to be defined.
#define PACKAGE "tavex"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tavexasset, "Asset addresses served by the Tavex shell",
                  plugin_init, TAVEX_VERSION, "unknown", "tavex", "https://tavex.org")
