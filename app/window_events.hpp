#pragma once
// The handler of the window's events, called by the GTK shell on the main thread.

#include "app/app_handle.hpp"

namespace tavex::app {

// The close guard. While a download runs the window is hidden instead of closed, so the
// downloads go on with the application running and no window visible: answers true, and the
// caller then does not close it. Otherwise false lets it close, which ends the application with
// code 0 as it is the only window; so does a close before any state is registered, when the
// process is ending anyway.
bool on_close_request(AppHandle& app);

}  // namespace tavex::app
