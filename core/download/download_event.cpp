/*
 * Turns a download event into its ordered JSON payload, carrying only the members its kind uses,
 * and sends that payload compactly to the host under the event name.
 */
#include "core/download/download_event.hpp"

#include "platform/host.hpp"

namespace tavex::download {
namespace {

std::string_view kind_text(DownloadEvent::Kind kind) {
  switch (kind) {
    case DownloadEvent::Kind::Progress: return "progress";
    case DownloadEvent::Kind::Restarted: return "restarted";
    case DownloadEvent::Kind::Done: return "done";
    case DownloadEvent::Kind::Paused: return "paused";
    case DownloadEvent::Kind::Failed: return "failed";
  }
  // Reached only with a value outside the enum, which is then named failed.
  return "failed";
}

}  // namespace

json::Ordered event_json(const DownloadEvent& event) {
  json::Ordered out;
  out["kind"] = kind_text(event.kind);
  out["key"] = event.key;
  // Ordered keeps insertion order, so the order of these assignments is the payload's member
  // order.
  switch (event.kind) {
    case DownloadEvent::Kind::Progress:
      out["bytes"] = event.bytes;
      out["stored"] = event.stored;
      out["size"] = event.size;
      break;
    case DownloadEvent::Kind::Restarted: break;
    case DownloadEvent::Kind::Done:
      out["stored"] = event.stored;
      out["size"] = event.size;
      break;
    case DownloadEvent::Kind::Paused: out["stored"] = event.stored; break;
    case DownloadEvent::Kind::Failed:
      out["reason"] = event.reason;
      out["status"] = event.status;
      break;
  }
  return out;
}

void emit_event(platform::Host& host, const DownloadEvent& event) {
  auto text = json::dump_compact(event_json(event));
  // The dump fails on text that is not valid UTF-8, such as a reason holding a broken byte; the
  // event is then dropped without a word.
  if (text) host.emit(kEventName, std::move(*text));
}

}  // namespace tavex::download
