#include "app/window_events.hpp"

namespace tavex::app {

// Nothing keeps the window open yet: a close always ends the application.
bool on_close_request(AppHandle&) { return false; }

}  // namespace tavex::app
