#pragma once
// Download events as the page reads them, so that a failed comparison shows readable JSON.

#include <string>
#include <vector>

#include "core/download_event.hpp"

namespace tavex {

inline void PrintTo(const DownloadEvent& event, std::ostream* out) { *out << download::event_json(event).dump(); }

}  // namespace tavex
