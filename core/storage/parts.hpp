#pragma once
// Stored files: one file per page-given name directly inside a storage location's folder. The
// folder is the only record; every call opens and closes the file itself and nothing is cached.
// No lock guards the files: any thread may call these, and a download may write the same file
// meanwhile; each read and each write stands alone. A link at a stored name is never followed:
// anyone who can write the folder (a shared or removable volume) could plant one pointing
// anywhere, so it counts as a file that is not regular, and removing the name removes the link.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/files/file_io.hpp"

namespace tavex::parts {

// The stored file's path: the name, once it passes check_file_name, appended to the folder.
Result<std::filesystem::path> part_path(const std::filesystem::path& folder, std::string_view name);

// Writes all the bytes at the offset of the named file, created (mode 0666) when missing and
// never truncated; a gap before the offset reads as zero bytes. Opening and seeking fail as io,
// and so does anything there that is not a regular file (a link too: nothing is created where a
// dangling one points); the write itself fails as no_space on a full volume, else io. Nothing is
// flushed.
Result<void> write_at(const std::filesystem::path& folder, std::string_view name, uint64_t offset,
                      std::string_view bytes);

// The span of up to `length` bytes from the offset, at most kMaxReadSpan, the file open for
// reading (read_span reads it): empty for a missing file, an offset at or past the end and a
// length of 0; anything that is not a regular file is io.
Result<FileSpan> read_range(const std::filesystem::path& folder, std::string_view name, uint64_t offset,
                            uint64_t length);

// Unlinks the named file; a missing file is no failure, anything else (a folder) is io.
Result<void> remove_part(const std::filesystem::path& folder, std::string_view name);

// The length that the system reports (also for a folder); nullopt when missing; a link at the
// name is io "not a regular file".
Result<std::optional<uint64_t>> file_len(const std::filesystem::path& folder, std::string_view name);

}  // namespace tavex::parts
