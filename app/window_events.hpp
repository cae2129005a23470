#pragma once
// The handler of the window's events, called by the GTK shell on the main thread.

#include "app/app_handle.hpp"

namespace tavex::app {

// The close guard. True keeps the window (the caller then does not close it); false lets it
// close, which ends the application with code 0 as it is the only window.
bool on_close_request(AppHandle& app);

}  // namespace tavex::app
