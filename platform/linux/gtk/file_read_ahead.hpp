#pragma once
// A range of an open file read ahead of its reader: a file-work thread (file_work.hpp) preads
// the range in blocks of kReadAheadBlockBytes into a buffer of at most kReadAheadBytes, and the
// reader takes what is buffered without ever waiting on the disk. The end of the range, an end
// of the file before it (a file that shrank) and a failed read reach the reader in order, after
// every byte read before them.
//
// Threads: the reader (one thread at a time) calls take(), readable(), ready_fd() and stop();
// the worker fills the buffer meanwhile. Both take the lock "read-ahead" for the buffer's
// bookkeeping only, never across a read of the file. The worker keeps the object alive while it
// reads, so a reader that stops or lets go never leaves it writing into freed memory.

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/base/named_lock.hpp"
#include "core/base/unique_fd.hpp"

namespace tavex::platform::gtk {

inline constexpr size_t kReadAheadBytes = 1 << 20;
inline constexpr size_t kReadAheadBlockBytes = 128 * 1024;

class FileReadAhead : public std::enable_shared_from_this<FileReadAhead> {
 public:
  // Starts reading `length` bytes of the file from `offset` on; it owns the descriptor.
  static std::shared_ptr<FileReadAhead> start(UniqueFd file, uint64_t offset, uint64_t length);
  FileReadAhead(const FileReadAhead&) = delete;
  FileReadAhead& operator=(const FileReadAhead&) = delete;

  // Up to `count` buffered bytes into `buffer`, in the file's order: how many; 0 at the end;
  // -1 with G_IO_ERROR_WOULD_BLOCK while nothing is buffered yet, or with the read's failure
  // once every byte before it was taken.
  gssize take(void* buffer, size_t count, GError** error);
  // Whether take() would not answer G_IO_ERROR_WOULD_BLOCK.
  bool readable();
  // A descriptor that poll() sees readable exactly while readable() is true (none when the
  // stream failed from the start: it is then always readable).
  int ready_fd() const { return ready_.get(); }
  // Stops the reading and drops the buffer; take() then answers the end.
  void stop();

 private:
  struct Buffer {
    std::deque<std::string> blocks;
    size_t taken_of_front = 0;  // bytes of blocks.front() already taken
    size_t buffered = 0;        // bytes not yet taken
    uint64_t next_offset = 0;   // where the worker reads next
    uint64_t unread = 0;        // bytes of the range that the worker has not read
    bool ended = false;         // the range, or the file, ended after the buffered bytes
    int failure = 0;            // the errno of a failed read after the buffered bytes
    bool filling = false;       // a worker is queued or reading
    bool stopped = false;
    bool signalled = false;     // ready_ holds a count
  };

  FileReadAhead(UniqueFd file, uint64_t offset, uint64_t length);
  static bool readable(const Buffer& buffer);
  static bool wants_filling(const Buffer& buffer);
  // Queues the worker when the buffer wants filling and none is on it; under the lock.
  void fill_if_wanted(Buffer& buffer);
  // Makes ready_ agree with readable(); under the lock.
  void signal(Buffer& buffer);
  void fill();

  UniqueFd file_;
  UniqueFd ready_;
  NamedLock<Buffer> buffer_{"read-ahead"};
};

}  // namespace tavex::platform::gtk
