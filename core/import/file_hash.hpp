#pragma once
// Hashing a stored file: the blocking job of file_hash. Runs on the task runtime's blocking
// pool; takes no lock (the location was resolved before the job started).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/files/file_digest.hpp"

namespace tavex::parts {

// The SHA-256 of the file called `name` directly in the folder, as 64 lower-case hex digits;
// nullopt when it does not exist. The name must pass check_file_name; a link at the name is not
// followed (io "not a regular file"); other failures are io.
Result<std::optional<std::string>> run_file_hash(const std::filesystem::path& folder, std::string_view name,
                                                 const ProgressSink& on_progress);

}  // namespace tavex::parts
