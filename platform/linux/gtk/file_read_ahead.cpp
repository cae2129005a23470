/*
 * Keeps one Buffer behind the lock. start() queues the first fill. fill() runs on a file-work
 * thread and preads one block at a time with the lock released. take() copies bytes from the front
 * of the deque and queues more filling as room frees up. Each change ends in signal(), so the
 * eventfd stays readable exactly while readable() holds, and the filling flag keeps at most one
 * worker on an object.
 */
#include "platform/linux/gtk/file_read_ahead.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/gtk/file_work.hpp"

namespace tavex::platform::gtk {

std::shared_ptr<FileReadAhead> FileReadAhead::start(UniqueFd file, uint64_t offset, uint64_t length) {
  std::shared_ptr<FileReadAhead> ahead(new FileReadAhead(std::move(file), offset, length));
  // This is queued only after construction because shared_from_this() needs the shared_ptr to
  // exist, so the constructor cannot start the worker.
  ahead->buffer_.with([&](Buffer& buffer) { ahead->fill_if_wanted(buffer); });
  return ahead;
}

FileReadAhead::FileReadAhead(UniqueFd file, uint64_t offset, uint64_t length)
    : file_(std::move(file)), ready_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  // Without its signal the stream could not say when bytes arrive: it fails at once instead.
  const int unsignalled = ready_ ? 0 : errno;
  auto buffer = buffer_.lock();
  buffer->next_offset = offset;
  buffer->unread = length;
  buffer->ended = length == 0;
  buffer->failure = unsignalled;
}

bool FileReadAhead::readable(const Buffer& buffer) {
  return buffer.buffered > 0 || buffer.ended || buffer.failure != 0 || buffer.stopped;
}

// With 1 MiB of room and 128 KiB blocks, a buffer holding 900 KiB (124 KiB free) waits. If only
// 100 KiB of the range is unread, the short last block fits and filling goes on.
bool FileReadAhead::wants_filling(const Buffer& buffer) {
  // Room for a whole block; the last block of the range may be short.
  return !buffer.ended && buffer.failure == 0 && !buffer.stopped &&
         kReadAheadBytes - buffer.buffered >= std::min<uint64_t>(kReadAheadBlockBytes, buffer.unread);
}

void FileReadAhead::fill_if_wanted(Buffer& buffer) {
  if (buffer.filling || !wants_filling(buffer)) return;
  buffer.filling = true;
  run_file_work([self = shared_from_this()] { self->fill(); });
}

void FileReadAhead::signal(Buffer& buffer) {
  const bool ready = readable(buffer);
  // signalled keeps the eventfd's count at 0 or 1, so only a change of readable() writes or drains
  // it.
  if (!ready_ || ready == buffer.signalled) return;
  if (ready) {
    const eventfd_t one = 1;
    (void)::write(ready_.get(), &one, sizeof one);
  } else {
    eventfd_t count = 0;
    (void)::read(ready_.get(), &count, sizeof count);
  }
  buffer.signalled = ready;
}

void FileReadAhead::fill() {
  for (;;) {
    uint64_t offset = 0;
    size_t wanted = 0;
    {
      auto buffer = buffer_.lock();
      if (!wants_filling(*buffer)) {
        buffer->filling = false;
        return;
      }
      offset = buffer->next_offset;
      wanted = static_cast<size_t>(std::min<uint64_t>(kReadAheadBlockBytes, buffer->unread));
    }

    // The lock is not held here, so take() and stop() run during the read. A read of 0 bytes
    // without an errno leaves the block empty.
    std::string block;
    int failure = 0;
    // g++ 12's library may hand the operation more room than asked for: read only what is wanted.
    block.resize_and_overwrite(wanted, [&](char* data, size_t) -> size_t {
      ssize_t n;
      do {
        n = ::pread(file_.get(), data, wanted, static_cast<off_t>(offset));
      } while (n < 0 && errno == EINTR);
      if (n < 0) failure = errno;
      return n > 0 ? static_cast<size_t>(n) : 0;
    });

    auto buffer = buffer_.lock();
    // stop() may have run during the read. The block is dropped and filling cleared, so the queued
    // job's reference is released.
    if (buffer->stopped) {
      buffer->filling = false;
      return;
    }
    if (failure != 0) {
      buffer->failure = failure;
    } else if (block.empty()) {
      // A file that shrank meanwhile ends the body early; WebKit sees fewer bytes than announced.
      buffer->ended = true;
    } else {
      buffer->next_offset += block.size();
      buffer->unread -= block.size();
      buffer->buffered += block.size();
      buffer->ended = buffer->unread == 0;
      buffer->blocks.push_back(std::move(block));
    }
    // The loop reads again while there is room, so one queued job fills the buffer to its limit.
    signal(*buffer);
  }
}

gssize FileReadAhead::take(void* out, size_t count, GError** error) {
  auto buffer = buffer_.lock();
  if (buffer->buffered == 0) {
    if (buffer->failure != 0) {
      g_set_error(error, G_IO_ERROR, g_io_error_from_errno(buffer->failure), "%s", g_strerror(buffer->failure));
      return -1;
    }
    if (buffer->ended || buffer->stopped) return 0;
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "the file's bytes are not read yet");
    return -1;
  }
  size_t done = 0;
  // A partly taken front block keeps its place in taken_of_front. A read of 4000 bytes from a
  // fresh 128 KiB block leaves it at 4000.
  while (done < count && buffer->buffered > 0) {
    const std::string& front = buffer->blocks.front();
    const size_t part = std::min(count - done, front.size() - buffer->taken_of_front);
    std::memcpy(static_cast<char*>(out) + done, front.data() + buffer->taken_of_front, part);
    done += part;
    buffer->buffered -= part;
    buffer->taken_of_front += part;
    if (buffer->taken_of_front == front.size()) {
      buffer->blocks.pop_front();
      buffer->taken_of_front = 0;
    }
  }
  // Taking may drain the signal or free room for another block.
  signal(*buffer);
  fill_if_wanted(*buffer);
  return static_cast<gssize>(done);
}

bool FileReadAhead::readable() { return readable(*buffer_.lock()); }

void FileReadAhead::stop() {
  auto buffer = buffer_.lock();
  buffer->stopped = true;
  // A fill in progress sees stopped when it locks again and throws its block away.
  buffer->blocks.clear();
  buffer->buffered = 0;
  signal(*buffer);
}

}  // namespace tavex::platform::gtk
