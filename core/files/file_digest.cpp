/*
 * Implements the progress rule and the streaming digest: digest_file pulls blocks with read_some
 * into one heap buffer, gives each to the SHA-256 stream and the optional sink, and asks the rule
 * whether a report is due.
 */
#include "core/files/file_digest.hpp"

#include <memory>

#include "core/files/file_io.hpp"
#include "core/files/sha256.hpp"

namespace tavex {

bool ProgressRule::add(uint64_t length, Clock::time_point now) {
  count_ += length;
  // A block that brings the count exactly to the size always reports, even inside 300 ms: with
  // size 3 MiB, the third 1 MiB block reports at 100 ms.
  if (count_ != size_ && now - noted_ < kInterval) return false;
  noted_ = now;
  return true;
}

Result<Sha256Digest> digest_file(int fd, ProgressRule::Clock::time_point started, uint64_t size,
                                 const ProgressSink& on_progress, const BlockSink& sink) {
  const std::unique_ptr<char[]> buffer(new char[kDigestBlock]);
  ProgressRule progress(started, size);
  Sha256Stream digest;
  while (true) {
    TAVEX_TRY(const size_t n, read_some(fd, std::span(buffer.get(), kDigestBlock)));
    if (n == 0) break;
    const std::string_view block(buffer.get(), n);
    digest.update(block);
    if (sink) TAVEX_CHECK(sink(block));
    if (progress.add(block.size(), ProgressRule::Clock::now()) && on_progress) on_progress(progress.count(), size);
  }
  return digest.finish();
}

}  // namespace tavex
