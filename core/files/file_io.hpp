#pragma once
// Whole-buffer operations on open files that the stored-file, granted-folder, hashing and import
// code share. They keep no state; any thread may call them on a descriptor it owns.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/unique_fd.hpp"

namespace tavex {

// Moves to an offset counted from the start; offsets past the signed range fail like lseek does.
Result<void> seek_to(int fd, uint64_t offset);

// Reads what the file has next, at most buffer.size() bytes, trying again after an interrupted
// read; 0 at the end of the file. A failed read is io.
Result<size_t> read_some(int fd, std::span<char> buffer);

// Writes every byte, going on after short and interrupted writes. A failed write is the error
// that `conversion` makes of the system's error number: by default file content that did not
// reach the disk (no_space on a full volume, else io); the state files pass the plain Error::io.
Result<void> write_all(int fd, std::string_view bytes, Error (*conversion)(int os_errno) = error_from_io);

// Creates the file write-only (kFileMode) in place of whatever has its name: that goes first and
// the file is made anew, so a link put there cannot carry the write elsewhere; io.
Result<UniqueFd> create_anew(const std::filesystem::path& path);

struct OpenedFile {
  UniqueFd fd;
  uint64_t size = 0;  // the length when it was opened
};

// The io error of a file that is not a regular file (a pipe, a device, a link not followed).
Error not_a_regular_file();

// Opens a file that the page names without waiting on it, with these open flags (a created file
// gets kFileMode), and takes its length from the open file. A named pipe or a device cannot
// hold the thread: the file is opened non-blocking, and that mode is dropped only once it is
// known to be a regular file. Anything else is refused as io before a byte moves: a folder as
// EISDIR, the rest as "not a regular file", and with O_NOFOLLOW so is a link at the name,
// dangling or not (nothing is created where it points). A failed open keeps its errno (ENOENT
// when missing).
Result<OpenedFile> open_regular(const std::filesystem::path& path, int flags);

// Opens the regular file for reading (open_regular, with O_RDONLY and the extra open flags, such
// as O_NOFOLLOW) and takes its length from the open file: nullopt when it does not exist; every
// other failure is io.
Result<std::optional<OpenedFile>> open_for_reading(const std::filesystem::path& path, int extra_flags = 0);

// The most that one read of a span answers: eight of the page's 8 MiB pieces, so that no request
// makes the shell allocate a whole large file at once. A shorter answer is what a read near the
// end of a file gives anyway.
inline constexpr uint64_t kMaxReadSpan = 64ull << 20;

// The part of an open file that a read answers: `length` bytes from `offset`. An empty span holds
// no descriptor.
struct FileSpan {
  UniqueFd fd;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// The span of up to `length` (at most kMaxReadSpan) bytes of the regular file from the offset,
// with the file open for reading (open_for_reading, with the extra open flags): nullopt when the
// file does not exist, an empty span at or past its end. Every other failure is io.
Result<std::optional<FileSpan>> open_span(const std::filesystem::path& path, uint64_t offset, uint64_t length,
                                          int extra_flags = 0);

// The span's bytes in one buffer of its length; a file that shrank since it was opened is io
// "failed to fill whole buffer". Every other failure is io.
Result<std::string> read_span(const FileSpan& span);

}  // namespace tavex
