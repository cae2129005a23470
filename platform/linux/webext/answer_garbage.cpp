#include "platform/linux/webext/answer_garbage.hpp"

#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>

// JavaScriptCore exports this full collection that finishes before it returns, but installs no
// header for it; JSGarbageCollect, the declared one, only hints that objects were abandoned and
// leaves the moment to the engine. A direct call would keep the extension from loading into a
// WebKit that lacks the symbol, so it is looked up at run time instead (declared here for its
// type only).
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace tavex::platform::ipc_extension {
namespace {

using FullCollection = decltype(&JSSynchronousGarbageCollectForDebugging);

// The bytes of answer buffers filled since the last collection.
std::size_t filled_since_collection = 0;

}  // namespace

void before_answer_buffer(WebKitWebPage* page, std::size_t size) {
  static const auto collect =
      reinterpret_cast<FullCollection>(::dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  if (collect == nullptr) return;
  if (filled_since_collection >= kAnswerGarbageBound) {
    // The GLib API of JavaScriptCore offers no way to the C API's context; this one of the main
    // frame shares the heap of every page in the process.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    collect(context);
    filled_since_collection = 0;
  }
  filled_since_collection += size;
}

}  // namespace tavex::platform::ipc_extension
