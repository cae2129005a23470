// The page's web extension, loaded by WebKit into the web view's web process. It gives the
// application's own main frame (and nothing else: no other frame, no page of another origin) the
// global of ipc_extension_protocol.hpp, which carries the large byte commands to the shell as
// user messages: a raw body travels as a sealed memory file, and a byte answer arrives as a
// read-only descriptor and a range, read here straight into a buffer that JavaScript allocated (WebKit
// aborts on a buffer wrapped around memory of our own).
//
// Threads: everything runs on the web process's main thread.

#include <fcntl.h>
#include <sys/mman.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/webext/answer_garbage.hpp"
#include "platform/linux/webext/ipc_extension_protocol.hpp"

namespace tavex::platform::ipc_extension {
namespace {

// "scheme://localhost": the only origin whose main frame gets the global.
std::string app_origin;
WebKitWebExtension* extension = nullptr;

// The promise callbacks of one call, waiting for the shell's answer.
struct PendingCall {
  JSCContext* context;
  JSCValue* resolve;
  JSCValue* reject;
};

void settle(JSCValue* callback, JSCValue* value) {
  JSCValue* ignored = jsc_value_function_call(callback, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (ignored) g_object_unref(ignored);
}

void reject_with(const PendingCall& call, const std::string& text) {
  JSCValue* value = jsc_value_new_string(call.context, text.c_str());
  settle(call.reject, value);
  g_object_unref(value);
}

// The text of a failed system call, as the shell writes an io failure.
std::string io_failure(int failure) {
  char buffer[256];
  const char* text = strerror_r(failure, buffer, sizeof buffer);
  return "io: " + std::string(text) + " (os error " + std::to_string(failure) + ")";
}

// A byte array of the page allocated for the answer, or nullptr with the call rejected: the
// engine refuses a length that it cannot allocate, and then there is nothing to write into.
JSCValue* new_answer_array(WebKitWebPage* page, const PendingCall& call, guint64 length) {
  before_answer_buffer(page, length);
  JSCValue* array = jsc_value_new_typed_array(call.context, JSC_TYPED_ARRAY_UINT8, length);
  if (array != nullptr && jsc_value_is_typed_array(array)) return array;
  jsc_context_clear_exception(call.context);
  if (array) g_object_unref(array);
  reject_with(call, io_failure(ENOMEM));
  return nullptr;
}

// Resolves the call with the array's ArrayBuffer and lets go of the array.
void resolve_with_array(const PendingCall& call, JSCValue* array) {
  JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
  settle(call.resolve, buffer);
  g_object_unref(buffer);
  g_object_unref(array);
}

// Reads the range of the file into a new ArrayBuffer of the page and resolves with it.
void resolve_with_file(WebKitWebPage* page, const PendingCall& call, int fd, guint64 offset, guint64 length) {
  JSCValue* array = new_answer_array(page, call, length);
  if (array == nullptr) return;
  gsize size = 0;
  auto* data = static_cast<char*>(jsc_value_typed_array_get_data(array, &size));
  gsize done = 0;
  int failure = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    done += static_cast<gsize>(n);
  }
  if (failure == 0 && done == size) {
    resolve_with_array(call, array);
    return;
  }
  // A failed read, or a file that shrank after the shell measured it.
  reject_with(call, failure != 0 ? io_failure(failure) : "io: failed to fill whole buffer");
  g_object_unref(array);
}

void forget(PendingCall* call) {
  g_object_unref(call->resolve);
  g_object_unref(call->reject);
  g_object_unref(call->context);
  delete call;
}

// A sealed memory file holding the bytes, or -1 with errno: a raw body reaches the shell this
// way faster than inside the message, and the seals keep it from changing while it is read.
int sealed_copy(const void* bytes, size_t size) {
  const int fd = ::memfd_create("tavex-ipc-body", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, static_cast<const char*>(bytes) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done < size || ::fcntl(fd, F_ADD_SEALS, kBodySeals | F_SEAL_SEAL) != 0) {
    const int failure = errno;
    ::close(fd);
    errno = failure;
    return -1;
  }
  return fd;
}

void answer_arrived(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  WebKitWebPage* page = WEBKIT_WEB_PAGE(source);
  GError* error = nullptr;
  WebKitUserMessage* answer = webkit_web_page_send_message_to_view_finish(page, result, &error);
  GVariant* parameters = answer ? webkit_user_message_get_parameters(answer) : nullptr;
  if (answer == nullptr) {
    reject_with(*call, std::string("io: ") + error->message);
    g_error_free(error);
  } else if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kAnswerFormat))) {
    reject_with(*call, "io: the shell's answer is malformed");
  } else {
    const char* kind = nullptr;
    const char* text = nullptr;
    GVariant* bytes = nullptr;
    guint64 offset = 0;
    guint64 length = 0;
    g_variant_get(parameters, "(&s&s@aytt)", &kind, &text, &bytes, &offset, &length);
    const std::string_view answered = kind;
    if (answered == kAnswerJson) {
      JSCValue* value = jsc_value_new_from_json(call->context, text);
      settle(call->resolve, value);
      g_object_unref(value);
    } else if (answered == kAnswerBytes) {
      gsize size = 0;
      const void* content = g_variant_get_fixed_array(bytes, &size, 1);
      if (JSCValue* array = new_answer_array(page, *call, size)) {
        if (size > 0) std::memcpy(jsc_value_typed_array_get_data(array, nullptr), content, size);
        resolve_with_array(*call, array);
      }
    } else if (answered == kAnswerFile) {
      GUnixFDList* descriptors = webkit_user_message_get_fd_list(answer);
      const int fd = descriptors && g_unix_fd_list_get_length(descriptors) == 1
                         ? g_unix_fd_list_get(descriptors, 0, nullptr)
                         : -1;
      if (fd < 0) {
        reject_with(*call, "io: the shell's answer carries no file");
      } else {
        resolve_with_file(page, *call, fd, offset, length);
        ::close(fd);
      }
    } else {
      reject_with(*call, text);
    }
    g_variant_unref(bytes);
  }
  if (answer) g_object_unref(answer);
  forget(call);
}

// The JavaScript value's text, or empty when it has none.
std::string text_of(JSCValue* value) {
  char* text = jsc_value_to_string(value);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// call(command, headers, body, resolve, reject) of the page's global; `data` holds the page id.
void call_shell(const char* command, JSCValue* headers, JSCValue* body, JSCValue* resolve, JSCValue* reject,
                gpointer data) {
  JSCContext* context = jsc_context_get_current();
  WebKitWebPage* page = webkit_web_extension_get_page(extension, *static_cast<guint64*>(data));
  if (page == nullptr || command == nullptr) return;

  GVariantBuilder pairs;
  g_variant_builder_init(&pairs, G_VARIANT_TYPE("a(ss)"));
  if (jsc_value_is_array(headers)) {
    JSCValue* count_value = jsc_value_object_get_property(headers, "length");
    const auto count = static_cast<guint>(jsc_value_to_double(count_value));
    g_object_unref(count_value);
    for (guint i = 0; i + 1 < count; i += 2) {
      JSCValue* name = jsc_value_object_get_property_at_index(headers, i);
      JSCValue* value = jsc_value_object_get_property_at_index(headers, i + 1);
      g_variant_builder_add(&pairs, "(ss)", text_of(name).c_str(), text_of(value).c_str());
      g_object_unref(name);
      g_object_unref(value);
    }
  }
  auto* call = new PendingCall{JSC_CONTEXT(g_object_ref(context)), JSC_VALUE(g_object_ref(resolve)),
                               JSC_VALUE(g_object_ref(reject))};
  const bool raw = jsc_value_is_array_buffer(body);
  GBytes* json = raw ? g_bytes_new(nullptr, 0) : jsc_value_to_string_as_bytes(body);
  GUnixFDList* descriptors = nullptr;
  if (raw) {
    gsize size = 0;
    const void* bytes = jsc_value_array_buffer_get_data(body, &size);
    const int copy = sealed_copy(bytes, size);
    if (copy < 0) {
      reject_with(*call, io_failure(errno));
      g_bytes_unref(json);
      g_variant_builder_clear(&pairs);
      forget(call);
      return;
    }
    descriptors = g_unix_fd_list_new_from_array(&copy, 1);
  }
  GVariant* parameters = g_variant_new("(s@a(ss)@ayb)", command, g_variant_builder_end(&pairs),
                                       g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, json, TRUE), raw);
  g_bytes_unref(json);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kCallMessage, parameters, descriptors);
  if (descriptors) g_object_unref(descriptors);
  webkit_web_page_send_message_to_view(page, message, nullptr, answer_arrived, call);
}

// A new global object: the application's own main frame gets the extension's global.
void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* address = webkit_frame_get_uri(frame);
  if (address == nullptr || !std::string_view(address).starts_with(app_origin + "/")) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* global = jsc_context_get_global_object(context);

  std::vector<const char*> names;
  for (std::string_view name : kCarriedCommands) names.push_back(name.data());
  names.push_back(nullptr);
  JSCValue* commands = jsc_value_new_array_from_strv(context, names.data());
  JSCValue* call = jsc_value_new_function(context, "call", G_CALLBACK(call_shell), new guint64(webkit_web_page_get_id(page)),
                                          [](gpointer id) { delete static_cast<guint64*>(id); }, G_TYPE_NONE, 5,
                                          G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
  // Neither writable, nor configurable, nor enumerable: the page cannot put another in its place.
  const auto fixed = static_cast<JSCValuePropertyFlags>(0);
  jsc_value_object_define_property_data(object, "commands", fixed, commands);
  jsc_value_object_define_property_data(object, "call", fixed, call);
  jsc_value_object_define_property_data(global, kPageGlobal, fixed, object);
  g_object_unref(object);
  g_object_unref(call);
  g_object_unref(commands);
  g_object_unref(global);
  g_object_unref(context);
}

}  // namespace
}  // namespace tavex::platform::ipc_extension

// WebKit's entry into the module; the user data is the application's origin.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
  namespace ipc = tavex::platform::ipc_extension;
  auto* data = const_cast<GVariant*>(user_data);
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) return;
  ipc::app_origin = g_variant_get_string(data, nullptr);
  ipc::extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(ipc::window_object_cleared),
                   nullptr);
}
