#pragma once
// Download events as a test collects them from the engine's sink, printed as the page reads them
// so that a failed comparison shows readable JSON.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

#include "core/download/download_event.hpp"

namespace tavex {

inline void PrintTo(const DownloadEvent& event, std::ostream* out) { *out << download::event_json(event).dump(); }

namespace test_support {

// Collects the events that a sink receives from any thread.
class DownloadEventLog {
 public:
  DownloadEventSink sink() {
    return [this](const DownloadEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    };
  }

  std::vector<DownloadEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until the events so far satisfy `ready`; false after `limit`.
  bool wait_for(const std::function<bool(const std::vector<DownloadEvent>&)>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ready(events_); });
  }

  // Waits for an event of this kind; false after `limit`.
  bool wait_for_kind(DownloadEvent::Kind kind, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return wait_for([kind](const auto& events) {
      for (const DownloadEvent& event : events)
        if (event.kind == kind) return true;
      return false;
    }, limit);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<DownloadEvent> events_;
};

}  // namespace test_support
}  // namespace tavex
