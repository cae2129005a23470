#pragma once
// Streaming a whole file through SHA-256 with progress reports, shared by file hashing and
// import: one 1 MiB buffer per job, and events by the 300 ms rule. No state is shared between
// jobs; each runs on its own thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/base/error.hpp"
#include "core/text/hex_digest.hpp"

namespace tavex {

// When a job that has read `size` bytes so far reports: after a block that brings the count to
// the size, or once 300 ms have passed since the start or the last report. Nothing is reported
// at the start, and a file that changes length meanwhile reports by time alone.
class ProgressRule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{300};

  ProgressRule(Clock::time_point start, uint64_t size) : noted_(start), size_(size) {}

  // Counts a block; true when a report is due, which then becomes the noted time.
  bool add(uint64_t length, Clock::time_point now);
  uint64_t count() const { return count_; }
  uint64_t size() const { return size_; }

 private:
  Clock::time_point noted_;
  uint64_t size_;
  uint64_t count_ = 0;
};

inline constexpr size_t kDigestBlock = 1 << 20;

using ProgressSink = std::function<void(uint64_t bytes, uint64_t size)>;
using BlockSink = std::function<Result<void>(std::string_view block)>;

// Reads the open file from its position to its end in blocks of at most kDigestBlock: each block
// goes into the digest, then to `sink` when one is given, then through the progress rule (started
// when the job started, sized when the file was opened) to `on_progress` when one is given. A
// failed read is io; a failure of the sink ends the read and is answered unchanged.
Result<Sha256Digest> digest_file(int fd, ProgressRule::Clock::time_point started, uint64_t size,
                                 const ProgressSink& on_progress, const BlockSink& sink = {});

}  // namespace tavex
