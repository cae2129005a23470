#pragma once
// Work that must run on the thread of the GTK main loop, handed over from any thread.

#include <functional>

namespace tavex::platform::gtk {

// Marks the calling thread as the main thread; called once before the loop runs.
void mark_main_thread();
bool on_main_thread();

// Runs the work now when called on the main thread; otherwise queues it on the main loop at
// default priority, to run in the order queued.
void run_on_main(std::move_only_function<void()> work);

}  // namespace tavex::platform::gtk
