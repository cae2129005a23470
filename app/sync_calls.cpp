/*
 * Queues calls while the turn is held and replays them in arrival order.
 */
#include "app/sync_calls.hpp"

#include <utility>

namespace tavex::app {

void SyncCalls::run(std::function<void()> call) {
  if (held_) {
    waiting_.push_back(std::move(call));
    return;
  }
  call();
}

void SyncCalls::hold() { held_ = true; }

void SyncCalls::release() {
  held_ = false;
  // Stops once a replayed call holds the turn again; the rest stay queued, in order.
  while (!held_ && !waiting_.empty()) {
    std::function<void()> next = std::move(waiting_.front());
    waiting_.pop_front();
    next();
  }
}

}  // namespace tavex::app
