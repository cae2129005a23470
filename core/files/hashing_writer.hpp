#pragma once
// Writes blocks to an open file and feeds them to a SHA-256 on a thread of its own, in the order
// given, so that the digest and the disk keep pace with whatever produces the blocks (a network
// download) instead of taking turns with it. The producer fills one of a few buffers while the
// thread works through the others. One producer thread at a time; the file stays the caller's.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "core/base/error.hpp"
#include "core/files/sha256.hpp"

namespace tavex {

class HashingWriter {
 public:
  static constexpr size_t kBuffers = 4;

  HashingWriter(int fd, size_t buffer_size);
  // Stops the thread; blocks not yet written are dropped.
  ~HashingWriter();
  HashingWriter(const HashingWriter&) = delete;
  HashingWriter& operator=(const HashingWriter&) = delete;

  // The next buffer to fill, once one is free.
  std::span<std::byte> buffer();
  // Hands over the first `length` bytes of the buffer last given. The first write failure so far
  // (no_space on a full volume, else io), if any.
  Result<void> commit(size_t length);
  // Waits until every block is written: the digest of them all, or the first write failure.
  Result<Sha256Digest> finish();

 private:
  struct Slot {
    std::vector<std::byte> bytes;
    size_t length = 0;
  };

  void run();

  int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  size_t head_ = 0;    // the oldest block not yet written
  size_t queued_ = 0;  // blocks handed over and not yet written
  bool stopping_ = false;
  std::optional<Error> error_;
  Sha256Stream digest_;  // the thread's alone while blocks are queued
  std::thread worker_;   // last, so that it starts once the rest exists
};

}  // namespace tavex
