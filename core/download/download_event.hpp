#pragma once
// The payload of "download://event" and the sink that workers hand it to. Plain data; the sink
// is called from worker threads.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/json_record.hpp"

namespace tavex {
namespace platform {
class Host;
}

struct DownloadEvent {
  enum class Kind { Progress, Restarted, Done, Paused, Failed };

  Kind kind = Kind::Progress;
  std::string key;
  uint64_t bytes = 0;   // progress: received and written by this run
  uint64_t stored = 0;  // progress, done, paused: the position the file is written up to
  uint64_t size = 0;    // progress, done: the expected total, 0 when unknown
  std::string reason;   // failed
  uint16_t status = 0;  // failed: the HTTP status the failure belongs to, 0 when none

  static DownloadEvent progress(std::string key, uint64_t bytes, uint64_t stored, uint64_t size) {
    return {Kind::Progress, std::move(key), bytes, stored, size, {}, 0};
  }
  static DownloadEvent restarted(std::string key) { return {Kind::Restarted, std::move(key), 0, 0, 0, {}, 0}; }
  static DownloadEvent done(std::string key, uint64_t stored, uint64_t size) {
    return {Kind::Done, std::move(key), 0, stored, size, {}, 0};
  }
  static DownloadEvent paused(std::string key, uint64_t stored) { return {Kind::Paused, std::move(key), 0, stored, 0, {}, 0}; }
  static DownloadEvent failed(std::string key, std::string reason, uint16_t status) {
    return {Kind::Failed, std::move(key), 0, 0, 0, std::move(reason), status};
  }

  bool operator==(const DownloadEvent&) const = default;
};

using DownloadEventSink = std::function<void(const DownloadEvent&)>;

namespace download {

inline constexpr std::string_view kEventName = "download://event";

// "kind", "key", then the members of the kind in their order:
// progress bytes, stored, size; restarted none; done stored, size; paused stored; failed reason, status.
json::Ordered event_json(const DownloadEvent& event);

// Sends the event to every web view; a failure to write or send it is ignored. Any thread.
void emit_event(platform::Host& host, const DownloadEvent& event);

}  // namespace download
}  // namespace tavex
