#pragma once
// WebKit's own processes (the web, network and GPU processes that WebKitGTK starts as children of
// this process) and the wait for their end. The page's storage is written by the network
// process: it commits what the page wrote when it ends in order, once the web view and its
// context are gone, and loses what it has not committed yet when this process ends first.
//
// Threads: the main thread only; the wait runs the main loop.

#include <chrono>
#include <vector>

#include "core/base/unique_fd.hpp"

namespace tavex::platform::gtk {

// A process descriptor (pidfd) of each WebKit process that runs now as a child of this process:
// one whose executable's file name begins with "WebKit". Empty where the system does not list a
// process's children.
std::vector<UniqueFd> running_webkit_processes();

// Runs the main loop until each of the processes has ended, or for `bound` at most.
void run_main_loop_until_ended(const std::vector<UniqueFd>& processes, std::chrono::milliseconds bound);

}  // namespace tavex::platform::gtk
