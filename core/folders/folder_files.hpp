#pragma once
// File operations inside a granted folder. Each takes the granted folder's path and the page's
// relative path, which goes through the path rule first; nothing outside the folder is reached.
// Missing folders are made only below the granted folder, never the granted folder itself or
// anything above it. No lock is held; any thread may call them, and nothing guards a file
// against other programs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/json_record.hpp"
#include "core/files/file_io.hpp"

namespace tavex::folders {

struct FileEntry {
  std::string name;  // lossy UTF-8
  std::string kind;  // "file" or "directory"

  bool operator==(const FileEntry&) const = default;
};

// The length of a regular file; nullopt when the path is missing or is anything else (a
// folder, a symbolic link, a device). A final link is not followed.
Result<std::optional<uint64_t>> stat_file(const std::filesystem::path& root, std::string_view rel);

// The files and folders directly in the folder, sorted by the bytes of their names; links and
// special files are left out. A missing folder lists nothing; a file is io.
Result<std::vector<FileEntry>> list_folder(const std::filesystem::path& root, std::string_view rel);
json::Ordered entries_json(const std::vector<FileEntry>& entries);

// The span of up to `length` bytes from the offset (at most kMaxReadSpan), the file open for
// reading (read_span reads it), empty at or past the end; nullopt when the file is missing;
// anything that is not a regular file is io.
Result<std::optional<FileSpan>> read_range(const std::filesystem::path& root, std::string_view rel, uint64_t offset,
                                           uint64_t length);

// Replaces the file whole: missing parent folders are made, the bytes go to "{name}.part" beside
// it, are synced and renamed over the target. Whatever was at the part file's name (a link
// included) is removed, never written through. On failure the part file is removed and the
// target keeps its former content. Writing the granted folder itself ("." or any folder) is io
// EISDIR.
Result<void> write_file(const std::filesystem::path& root, std::string_view rel, std::string_view bytes);

// Adds the bytes at the end of the file, which the offset must name: refused "{}: write at {},
// but the file holds {} bytes" otherwise, and nothing is written. A missing file holds 0 bytes;
// the granted folder itself is io EISDIR, and anything else that is not a regular file is io.
Result<void> append_at(const std::filesystem::path& root, std::string_view rel, uint64_t offset,
                       std::string_view bytes);

// Renames `from` to `to`, replacing a file there and making the missing folders above `to`.
Result<void> rename_file(const std::filesystem::path& root, std::string_view from, std::string_view to);

// Removes the file, link or folder with all it holds; links are removed, never followed. A
// missing path is no failure.
Result<void> remove_path(const std::filesystem::path& root, std::string_view rel);

}  // namespace tavex::folders
