/*
 * Records one thread as the main thread and moves work onto it. On that thread, work runs at once;
 * from any other thread, it is queued as a one-shot idle source on GLib's default main context.
 */
#include "platform/linux/gtk/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace tavex::platform::gtk {
namespace {

// A default std::thread::id stands for no thread, so on_main_thread() is false everywhere until
// mark_main_thread() runs.
std::atomic<std::thread::id> main_thread_id;

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void run_on_main(std::move_only_function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  // Always queued from other threads: g_main_context_invoke could run it on the caller.
  auto* queued = new std::move_only_function<void()>(std::move(work));
  // The destroy notify deletes the function after its single run, or if the source is removed
  // before it runs.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::move_only_function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      queued, [](gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); });
}

}  // namespace tavex::platform::gtk
