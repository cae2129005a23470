/*
 * Tests the pieces that hash a file while copying it. ProgressRule decides when a progress report
 * is due. digest_file reads the descriptor in blocks of at most kDigestBlock bytes, passes each
 * block to SHA-256 and to a sink callback, and reports progress along the way. A sink error stops
 * the copy and is returned in place of the digest.
 */
#include "core/files/file_digest.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "core/files/sha256.hpp"
#include "core/base/unique_fd.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex {
namespace {

using std::chrono::milliseconds;

TEST(FileDigestTest, ProgressIsDueAtTheSizeOrAfter300ms) {
  const ProgressRule::Clock::time_point t0{};
  const struct {
    uint64_t size;
    std::vector<std::pair<uint64_t, int>> blocks;  // length, milliseconds after the start
    std::vector<bool> due;
  } cases[] = {
      {10, {{4, 100}, {4, 350}, {2, 400}}, {false, true, true}},      // time, then the size
      {10, {{4, 299}, {4, 300}, {1, 599}, {1, 601}}, {false, true, false, true}},  // time counts from the last report
      {4, {{4, 10}, {4, 20}, {4, 400}}, {true, false, true}},         // a file that grew: by time only after the size
      {12, {{4, 10}, {4, 20}}, {false, false}},                        // one that shrank reports nothing early
  };
  for (const auto& c : cases) {
    // The start time t0 counts as the last report when the 300 ms are measured.
    ProgressRule rule(t0, c.size);
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(rule.add(c.blocks[i].first, t0 + milliseconds(c.blocks[i].second)), c.due[i]) << c.size << " block " << i;
    }
  }
}

TEST(FileDigestTest, BlocksReachTheDigestAndTheSinkInOrder) {
  TempDir dir;
  // Two whole blocks plus a partial one, filled with a varying pattern, so blocks out of order
  // would change both the copy and the hash.
  std::string bytes(2 * kDigestBlock + 12345, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 1000);
  put_file_bytes(dir.path() / "f", bytes);
  UniqueFd fd(::open((dir.path() / "f").c_str(), O_RDONLY));
  std::string copied;
  std::vector<size_t> block_sizes;
  std::vector<uint64_t> reports;
  auto digest = digest_file(
      fd.get(), ProgressRule::Clock::now(), bytes.size(), [&](uint64_t count, uint64_t) { reports.push_back(count); },
      [&](std::string_view block) -> Result<void> {
        copied.append(block);
        block_sizes.push_back(block.size());
        return {};
      });
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, sha256(bytes));
  EXPECT_EQ(copied, bytes);
  for (size_t size : block_sizes) EXPECT_LE(size, kDigestBlock);
  ASSERT_FALSE(reports.empty());
  // The last report names the full byte count.
  EXPECT_EQ(reports.back(), bytes.size());
}

TEST(FileDigestTest, ASinkFailureEndsTheRead) {
  TempDir dir;
  put_file_bytes(dir.path() / "f", std::string(3 * kDigestBlock, 'a'));
  UniqueFd fd(::open((dir.path() / "f").c_str(), O_RDONLY));
  int calls = 0;
  auto digest = digest_file(
      fd.get(), ProgressRule::Clock::now(), 3 * kDigestBlock, [](uint64_t, uint64_t) {},
      [&](std::string_view) -> Result<void> {
        ++calls;
        return fail(Error::no_space());
      });
  EXPECT_EQ(digest.error(), Error::no_space());
  // The sink's error is returned as it is, and the sink runs once although the file holds three
  // blocks.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tavex
