/*
 * Checks HashingWriter, which lends a fixed-size buffer, takes each committed length into both the
 * file and a SHA-256 state, and returns the digest from finish. A write error is held and returned
 * by later calls, not by the commit that queued the bytes.
 */
#include "core/files/hashing_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "core/base/unique_fd.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex {
namespace {

TEST(HashingWriterTest, WritesAndHashesTheBlocksInOrder) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "out";
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd);
  std::string expected;
  {
    // A buffer of 7 with block lengths cycling from 0 to 7 covers empty commits and full-buffer
    // commits. The 40 rounds are more blocks than the writer has buffers.
    HashingWriter writer(fd.get(), 7);
    // More blocks than buffers, of every length up to the buffer's.
    for (int i = 0; i < 40; ++i) {
      const std::string block(static_cast<size_t>(i % 8), static_cast<char>('a' + i % 26));
      std::span<std::byte> buffer = writer.buffer();
      ASSERT_EQ(buffer.size(), 7u);
      std::memcpy(buffer.data(), block.data(), block.size());
      ASSERT_TRUE(writer.commit(block.size()).has_value());
      expected += block;
    }
    const auto digest = writer.finish();
    ASSERT_TRUE(digest.has_value()) << digest.error().display();
    EXPECT_EQ(hex_digest(*digest), hex_digest(sha256(expected)));
  }
  // The file is read after the writer has been destroyed, and must hold every committed block in
  // order.
  EXPECT_EQ(file_bytes(path), expected);
}

TEST(HashingWriterTest, AFailedWriteIsAnsweredByTheNextCall) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "read-only";
  put_file_bytes(path, "");
  // Writing through a read-only descriptor fails with EBADF. The commit still succeeds, so the
  // failure first shows at finish and again on a later commit.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  HashingWriter writer(fd.get(), 4);
  std::memcpy(writer.buffer().data(), "abcd", 4);
  ASSERT_TRUE(writer.commit(4).has_value());
  const auto digest = writer.finish();
  ASSERT_FALSE(digest.has_value());
  EXPECT_EQ(digest.error(), Error::io(EBADF));
  EXPECT_EQ(writer.commit(0).error(), Error::io(EBADF));
}

}  // namespace
}  // namespace tavex
