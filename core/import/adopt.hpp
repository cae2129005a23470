#pragma once
// Import of a file from a granted folder into a storage location: the blocking job of adopt.
// The copy goes to a temporary file beside the destination, is synced, and is renamed over the
// destination only when its SHA-256 equals the expected digest. Runs on the task runtime's
// blocking pool; takes no lock (the folders were resolved before the job started).

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/files/file_digest.hpp"

namespace tavex::adopt {

// The temporary name: the last extension replaced by "tavex.adopting" (a leading dot is no
// extension), or ".tavex.adopting" appended: abc.tavex → abc.tavex.adopting, notes →
// notes.tavex.adopting, .hidden → .hidden.tavex.adopting.
std::string adopting_name(std::string_view name);

struct Import {
  std::filesystem::path granted_folder;  // the source's root
  std::string path;                      // the source, relative to the granted folder
  std::filesystem::path location_folder;
  std::string name;    // the destination's name in the location
  std::string sha256;  // the expected digest in hex, either case
};

// Copies and verifies. Refusals of the path rule and the file-name check; not_found {path} for a
// missing source; io, or no_space while writing or syncing; integrity "{}: sha256 {}, expected
// {}" on a mismatch. On every failure after the temporary file was made it is removed, and an
// existing destination stays unchanged. The source is never changed.
Result<void> run_adopt(const Import& import, const ProgressSink& on_progress);

}  // namespace tavex::adopt
