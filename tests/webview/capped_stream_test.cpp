// The capped stream that carries every scheme answer: no read returns more than the cap or than
// asked, the reads concatenate to the body, and the end stays the end; over memory and over a
// range of a file, through both the blocking and the pollable read.

#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/gtk/capped_stream.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::platform::gtk {
namespace {

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 4093) & 0xff);
  return bytes;
}

// Everything the stream gives, read `asked` bytes at a time; fails the test on a read above the
// cap or above what was asked.
std::string drain(GInputStream* stream, size_t asked, bool pollable) {
  std::string got;
  std::string buffer(asked, '\0');
  for (;;) {
    GError* error = nullptr;
    const gssize n = pollable ? g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(stream),
                                                                         buffer.data(), asked, nullptr, &error)
                              : g_input_stream_read(stream, buffer.data(), asked, nullptr, &error);
    EXPECT_GE(n, 0) << (error ? error->message : "");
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
    SCOPED_TRACE(testing::Message() << "file range " << r.offset << "+" << r.length);
    GInputStream* file = capped_stream_new_from_file(
        UniqueFd(::open((dir.path() / "body").c_str(), O_RDONLY | O_CLOEXEC)), r.offset, r.length);
    EXPECT_EQ(drain(file, 8192, true), r.expected);
    g_object_unref(file);
  }
}

}  // namespace
}  // namespace tavex::platform::gtk
