#pragma once
// The window's close request: while downloads run the window is hidden instead of closed, so
// they go on with the application running and no window visible. Main thread only.

#include "app/app_handle.hpp"

namespace tavex::app {

// True when the close must be prevented: at least one download runs, and the window has been
// asked to hide. False lets the window close (also before any state is registered, when the
// process is ending anyway).
bool close_requested(AppHandle& app);

}  // namespace tavex::app
