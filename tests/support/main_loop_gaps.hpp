#pragma once
// A timer of 10 ms on the thread's default main context that notes the largest gap between its
// runs: how long the main loop was held while the timer lived (a test iterates the loop).

#include <glib.h>

#include <algorithm>

namespace tavex {

class MainLoopGaps {
 public:
  MainLoopGaps() : timer_(g_timeout_add(10, tick, this)) {}
  ~MainLoopGaps() { g_source_remove(timer_); }
  MainLoopGaps(const MainLoopGaps&) = delete;
  MainLoopGaps& operator=(const MainLoopGaps&) = delete;

  // Counted up to the timer's last run.
  gint64 largest_us() const { return largest_us_; }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<MainLoopGaps*>(data);
    const gint64 now = g_get_monotonic_time();
    self->largest_us_ = std::max(self->largest_us_, now - self->last_us_);
    self->last_us_ = now;
    return G_SOURCE_CONTINUE;
  }

  gint64 last_us_ = g_get_monotonic_time();
  gint64 largest_us_ = 0;
  guint timer_;
};

}  // namespace tavex
