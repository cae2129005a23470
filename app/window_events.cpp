/*
 * Hides the window instead of closing it while any download is running.
 */
#include "app/window_events.hpp"

#include "core/download/download.hpp"

namespace tavex::app {

bool on_close_request(AppHandle& app) {
  const std::shared_ptr<Shared>& shared = app.try_state();
  if (!shared || shared->core->downloads->running_count() == 0) return false;
  app.host().hide_window();
  return true;
}

}  // namespace tavex::app
