/*
 * A ring of kBuffers slots under one mutex. buffer hands out the slot after the queued ones,
 * commit queues it, and run writes slots from head_ onward. One condition variable wakes each
 * side.
 */
#include "core/files/hashing_writer.hpp"

#include <string_view>

#include "core/files/file_io.hpp"

namespace tavex {

HashingWriter::HashingWriter(int fd, size_t buffer_size)
    : fd_(fd), slots_(kBuffers, Slot{std::vector<std::byte>(buffer_size)}), worker_([this] { run(); }) {}

HashingWriter::~HashingWriter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

std::span<std::byte> HashingWriter::buffer() {
  std::unique_lock lock(mutex_);
  // The wait ends once a slot is free, and at once after an error, so that the producer's next
  // commit reports the failure.
  changed_.wait(lock, [this] { return queued_ < kBuffers || error_; });
  return slots_[(head_ + queued_) % kBuffers].bytes;
}

Result<void> HashingWriter::commit(size_t length) {
  {
    const std::lock_guard lock(mutex_);
    if (error_) return fail(*error_);
    slots_[(head_ + queued_) % kBuffers].length = length;
    ++queued_;
  }
  changed_.notify_all();
  return {};
}

Result<Sha256Digest> HashingWriter::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_ == 0 || error_; });
  if (error_) return fail(*error_);
  return digest_.finish();
}

void HashingWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // After an error the thread takes no more blocks; those still queued stay unwritten.
    changed_.wait(lock, [this] { return stopping_ || (queued_ > 0 && !error_); });
    if (stopping_) return;
    const Slot& slot = slots_[head_];
    // Unlocking is possible because buffer hands out the head_ slot only after queued_ drops.
    lock.unlock();
    const std::string_view block(reinterpret_cast<const char*>(slot.bytes.data()), slot.length);
    digest_.update(block);
    Result<void> written = write_all(fd_, block);
    lock.lock();
    if (!written) error_ = std::move(written).error();
    head_ = (head_ + 1) % kBuffers;
    --queued_;
    changed_.notify_all();
  }
}

}  // namespace tavex
