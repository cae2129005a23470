// The capped stream that carries every scheme answer: no read returns more than the cap or than
// asked, the reads concatenate to the body, and the end stays the end; over memory and over a
// range of a file, through both the blocking and the pollable read. Over a file whose reads the
// kernel holds (tests/support/slow_reads.hpp), the main loop that reads the stream as WebKit does
// keeps running, and a failed read follows the bytes read before it.

#include <fcntl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/linux/gtk/capped_stream.hpp"
#include "platform/linux/gtk/file_read_ahead.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/main_loop_gaps.hpp"
#include "tests/support/slow_reads.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::platform::gtk {
namespace {

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 4093) & 0xff);
  return bytes;
}

// Blocks until the stream's source says that it is readable.
void wait_until_readable(GInputStream* stream) {
  GMainContext* context = g_main_context_new();
  GSource* source = g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(stream), nullptr);
  bool ready = false;
  GPollableSourceFunc on_ready = +[](GObject*, gpointer data) -> gboolean {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
  };
  g_source_set_callback(source, G_SOURCE_FUNC(on_ready), &ready, nullptr);
  g_source_attach(source, context);
  while (!ready) g_main_context_iteration(context, TRUE);
  g_source_destroy(source);
  g_source_unref(source);
  g_main_context_unref(context);
}

// Everything the stream gives, read `asked` bytes at a time; fails the test on a read above the
// cap or above what was asked, and on a readable stream whose read would block.
std::string drain(GInputStream* stream, size_t asked, bool pollable) {
  std::string got;
  std::string buffer(asked, '\0');
  for (;;) {
    GError* error = nullptr;
    const bool readable = pollable && g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(stream));
    const gssize n = pollable ? g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(stream),
                                                                         buffer.data(), asked, nullptr, &error)
                              : g_input_stream_read(stream, buffer.data(), asked, nullptr, &error);
    if (!readable && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
      g_error_free(error);
      wait_until_readable(stream);
      continue;
    }
    EXPECT_GE(n, 0) << (error ? error->message : "");
    if (error) g_error_free(error);
    if (n <= 0) break;
    EXPECT_LE(static_cast<size_t>(n), std::min(asked, kInlineReadBytes));
    got.append(buffer.data(), static_cast<size_t>(n));
  }
  char more[16];
  EXPECT_EQ(g_input_stream_read(stream, more, sizeof more, nullptr, nullptr), 0) << "read after the end";
  return got;
}

TEST(CappedStreamTest, ReadsStayWithinTheCapAndConcatenateToTheBody) {
  TempDir dir;
  const std::string large = pattern(3 * kInlineReadBytes + 17);
  put_file_bytes(dir.path() / "body", large);
  const struct {
    size_t size;
    size_t asked;
  } cases[] = {
      {0, 8192}, {1, 8192}, {kInlineReadBytes, 8192}, {kInlineReadBytes + 1, 8192},
      {3 * kInlineReadBytes + 17, 8192}, {3 * kInlineReadBytes + 17, 1}, {1 << 20, 65536}, {1 << 20, 4096},
  };
  for (const auto& c : cases) {
    const std::string body = pattern(c.size);
    for (const bool pollable : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.asked << " asked, pollable " << pollable);
      GBytes* bytes = g_bytes_new(body.data(), body.size());
      GInputStream* memory = capped_stream_new_from_bytes(bytes);
      g_bytes_unref(bytes);
      EXPECT_TRUE(g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(memory)));
      EXPECT_TRUE(g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(memory)));
      EXPECT_EQ(drain(memory, c.asked, pollable), body);
      g_object_unref(memory);
    }
  }

  // A range inside the file, the whole file, a range that runs past the end, an empty range.
  const struct {
    uint64_t offset;
    uint64_t length;
    std::string expected;
  } ranges[] = {
      {5, kInlineReadBytes * 2, large.substr(5, kInlineReadBytes * 2)},
      {0, large.size(), large},
      {large.size() - 10, 100, large.substr(large.size() - 10)},
      {7, 0, ""},
  };
  for (const auto& r : ranges) {
    for (const bool pollable : {false, true}) {
      SCOPED_TRACE(testing::Message() << "file range " << r.offset << "+" << r.length << ", pollable " << pollable);
      GInputStream* file = capped_stream_new_from_file(
          UniqueFd(::open((dir.path() / "body").c_str(), O_RDONLY | O_CLOEXEC)), r.offset, r.length);
      EXPECT_EQ(drain(file, 8192, pollable), r.expected);
      g_object_unref(file);
    }
  }

  // More than the read-ahead holds: the worker goes on as the reader takes the bytes.
  const std::string huge = pattern(kReadAheadBytes * 3 + 5);
  put_file_bytes(dir.path() / "huge", huge);
  for (const bool pollable : {false, true}) {
    SCOPED_TRACE(testing::Message() << "beyond the read-ahead, pollable " << pollable);
    GInputStream* file = capped_stream_new_from_file(
        UniqueFd(::open((dir.path() / "huge").c_str(), O_RDONLY | O_CLOEXEC)), 0, huge.size());
    EXPECT_EQ(drain(file, 8192, pollable), huge);
    g_object_unref(file);
  }
}

UniqueFd open_file(const std::filesystem::path& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

// Reads the stream to its end or its failure on the thread's main loop, the way WebKit reads a
// scheme answer (asynchronous reads of 8 KiB).
class LoopReader {
 public:
  std::string bytes;
  GError* error = nullptr;

  LoopReader(GInputStream* stream, std::chrono::seconds limit) : stream_(stream) {
    read_next();
    wait(limit);
    if (!done_) {
      ADD_FAILURE() << "the stream was not read within " << limit.count() << " s";
      // The pending read must not call back into a reader that is gone.
      g_cancellable_cancel(cancellable_);
      wait(std::chrono::seconds(5));
    }
  }
  ~LoopReader() {
    g_clear_error(&error);
    g_object_unref(cancellable_);
  }

 private:
  static void on_read(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<LoopReader*>(data);
    const gssize n = g_input_stream_read_finish(self->stream_, result, &self->error);
    if (n <= 0) {
      self->done_ = true;
      return;
    }
    self->bytes.append(self->buffer_, static_cast<size_t>(n));
    self->read_next();
  }
  void read_next() {
    g_input_stream_read_async(stream_, buffer_, sizeof buffer_, G_PRIORITY_DEFAULT, cancellable_, on_read, this);
  }
  void wait(std::chrono::seconds limit) {
    const gint64 deadline = g_get_monotonic_time() + std::chrono::microseconds(limit).count();
    while (!done_ && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  }

  GInputStream* stream_;
  GCancellable* cancellable_ = g_cancellable_new();
  bool done_ = false;
  char buffer_[8192];
};

// Waits at most 2 s for the listener to see a read.
bool read_seen(const SlowReads& slow) {
  for (int i = 0; i < 2000 && slow.reads() == 0; ++i) g_usleep(1000);
  return slow.reads() > 0;
}

TEST(CappedStreamTest, SlowFileReadsNeverHoldTheMainLoop) {
  TempDir dir;
  const std::string body = pattern(kReadAheadBlockBytes + 17);
  put_file_bytes(dir.path() / "slow", body);
  SlowReads slow(dir.path() / "slow", std::chrono::milliseconds(500));
  if (!slow.available()) GTEST_SKIP() << "fanotify permission events need CAP_SYS_ADMIN";

  GInputStream* stream = capped_stream_new_from_file(open_file(dir.path() / "slow"), 0, body.size());
  const MainLoopGaps gaps;
  const LoopReader read(stream, std::chrono::seconds(10));
  EXPECT_EQ(read.error, nullptr) << (read.error ? read.error->message : "");
  EXPECT_TRUE(read.bytes == body) << read.bytes.size() << " of " << body.size() << " bytes";
  EXPECT_GE(slow.reads(), 2u) << "the reads were not slowed";
  // Each read of the file takes 500 ms; the main loop must not wait for one.
  EXPECT_LT(gaps.largest_us(), 250'000);
  g_object_unref(stream);
}

TEST(CappedStreamTest, FailedReadFollowsTheBytesBeforeItAndLettingGoStopsTheReading) {
  TempDir dir;
  const std::string body = pattern(kReadAheadBlockBytes * 3);
  put_file_bytes(dir.path() / "failing", body);
  {
    SlowReads failing(dir.path() / "failing", std::chrono::milliseconds(0), 2);
    if (!failing.available()) GTEST_SKIP() << "fanotify permission events need CAP_SYS_ADMIN";
    GInputStream* stream = capped_stream_new_from_file(open_file(dir.path() / "failing"), 0, body.size());
    const LoopReader read(stream, std::chrono::seconds(10));
    EXPECT_TRUE(read.bytes == body.substr(0, kReadAheadBlockBytes))
        << read.bytes.size() << " bytes before the failure, " << kReadAheadBlockBytes << " read";
    EXPECT_TRUE(g_error_matches(read.error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED))
        << (read.error ? read.error->message : "no failure");
    g_object_unref(stream);
  }

  // A stream dropped while its first read is held reads no further block of the file.
  SlowReads slow(dir.path() / "failing", std::chrono::milliseconds(300));
  GInputStream* dropped = capped_stream_new_from_file(open_file(dir.path() / "failing"), 0, body.size());
  ASSERT_TRUE(read_seen(slow));
  g_object_unref(dropped);
  g_usleep(800'000);
  EXPECT_EQ(slow.reads(), 1u);
}

}  // namespace
}  // namespace tavex::platform::gtk
