/*
 * Checks how a file-bytes reply reaches the transport. A responder that takes files gets the
 * descriptor handed over; any other responder gets a bytes answer read from the file. An empty
 * span and a file that shrank are the edge cases.
 */
#include "app/commands/command_reply.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "tests/support/file_bytes.hpp"
#include "tests/support/recording_responder.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::app {
namespace {

// A transport that can hand files over: it keeps what it was handed, read back through its
// own duplicate of the descriptor.
class FileTakingResponder final : public RecordingResponder {
 public:
  // Keeps a duplicate so the test can read the file after answer() returns. Returning true tells
  // the reply that the file was taken.
  bool answer_file(int fd, uint64_t offset, uint64_t length) override {
    handed = UniqueFd(::dup(fd));
    this->offset = offset;
    this->length = length;
    return true;
  }
  std::optional<UniqueFd> handed;
  uint64_t offset = 0;
  uint64_t length = 0;
};

FileSpan span_of(const std::filesystem::path& path, uint64_t offset, uint64_t length) {
  return {UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), offset, length};
}

TEST(CommandReplyTest, FileBytesAreHandedOverOrReadForTheTransport) {
  TempDir dir;
  const auto path = dir.path() / "f";
  put_file_bytes(path, "0123456789");

  auto taking = std::make_shared<FileTakingResponder>();
  answer(CommandCall{.responder = taking}, Reply::file_bytes(span_of(path, 2, 5)));
  ASSERT_TRUE(taking->handed.has_value());
  // A handed-over file produces no ordinary answer.
  EXPECT_EQ(taking->answers(), 0);
  EXPECT_EQ(std::make_pair(taking->offset, taking->length), std::make_pair(uint64_t{2}, uint64_t{5}));
  char back[5];
  // Reading at offset 2 through the handed duplicate gives the span's bytes, "23456".
  EXPECT_EQ(::pread(taking->handed->get(), back, sizeof back, 2), 5);
  EXPECT_EQ(std::string(back, 5), "23456");

  // An empty span is answered as no bytes, never handed over.
  auto empty = std::make_shared<FileTakingResponder>();
  answer(CommandCall{.responder = empty}, Reply::file_bytes(FileSpan{}));
  EXPECT_FALSE(empty->handed.has_value());
  EXPECT_EQ(empty->wait()->kind, CallAnswer::Kind::Bytes);
  EXPECT_EQ(empty->wait()->text, "");

  // RecordingResponder does not override answer_file, so the reply reads the five bytes itself.
  auto reading = std::make_shared<RecordingResponder>();
  answer(CommandCall{.responder = reading}, Reply::file_bytes(span_of(path, 2, 5)));
  EXPECT_EQ(reading->wait()->text, "23456");

  // The file shrank after its span was taken.
  FileSpan stale = span_of(path, 6, 4);
  // Cutting the file to 8 bytes leaves only two of the span's four bytes (offsets 6 and 7). The
  // read comes up short, so the call is rejected.
  ASSERT_EQ(::truncate(path.c_str(), 8), 0);
  auto shrunk = std::make_shared<RecordingResponder>();
  answer(CommandCall{.responder = shrunk}, Reply::file_bytes(std::move(stale)));
  EXPECT_EQ(shrunk->wait()->kind, CallAnswer::Kind::Rejected);
  EXPECT_EQ(shrunk->wait()->text, "io: failed to fill whole buffer");
}

}  // namespace
}  // namespace tavex::app
