#pragma once
// The few threads that touch the disk for the answers of the web view's custom schemes: the
// asset scope's open, the content type's sniff and the reads of a body. The main loop hands such
// work over and never waits for it, so a slow disk (a drive spinning up, a network mount) delays
// an answer, never the window.
//
// Threads: run_file_work() may be called from any thread; jobs run in order of arrival on a
// fixed set of kFileWorkThreads threads, made on the first call and kept for the process's life.

#include <cstddef>
#include <functional>

namespace tavex::platform::gtk {

inline constexpr size_t kFileWorkThreads = 4;

// Queues the job; the job itself hands anything for WebKit back to the main thread.
void run_file_work(std::move_only_function<void()> job);

}  // namespace tavex::platform::gtk
