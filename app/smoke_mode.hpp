#pragma once
// The start test: the "--smoke" switch and the watchdog that ends a start whose page never
// reported it.

#include <span>

namespace tavex::app {

// True when an argument, the program's own path included, is exactly "--smoke", byte for byte.
bool smoke_switch(std::span<char* const> args);

// Starts the detached watchdog thread: after 60 s it writes "smoke: the page did not report its
// start within 60 s" to the standard error stream and ends the process with code 1.
void start_smoke_watchdog();

}  // namespace tavex::app
