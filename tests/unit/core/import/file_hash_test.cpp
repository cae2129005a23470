#include "core/import/file_hash.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/files/sha256.hpp"
#include "tests/support/command_driver.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/named_pipe.hpp"

namespace tavex {
namespace {

namespace fs = std::filesystem;

// The digest the empty-file case expects for zero bytes of input.
constexpr std::string_view kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class FileHashTest : public testing::Test {
 protected:
  fs::path folder() const { return driver.dir.path() / "downloads"; }
  CallAnswer hash(std::string name, std::string location = "internal") {
    return *driver.call("file_hash", nlohmann::json{{"location", location}, {"name", name}}.dump());
  }

  CommandDriver driver;
};

// A missing file answers null rather than an error, and neither the missing file nor the empty one
// sends any progress event.
TEST_F(FileHashTest, MissingAndEmptyFilesReportNothing) {
  EXPECT_EQ(hash("missing.tavex").text, "null");
  put_file_bytes(folder() / "empty.tavex", "");
  EXPECT_EQ(hash("empty.tavex").text, fmt::format("\"{}\"", kEmptyDigest));
  EXPECT_TRUE(driver.host.events().empty());
}

TEST_F(FileHashTest, ASmallFileGivesOneClosingEvent) {
  put_file_bytes(folder() / "a b.tavex", "abc");
  EXPECT_EQ(hash("a b.tavex").text, "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"");
  const auto events = driver.host.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "hash://progress");
  EXPECT_EQ(events[0].second, R"({"name":"a b.tavex","bytes":3,"size":3})");
}

TEST_F(FileHashTest, ALargeFileHashesAcrossBlocks) {
  // 3 * kDigestBlock + 1 bytes gives three full blocks and a one-byte tail; the r at offset
  // kDigestBlock opens the second block, so the blocks are not all alike and a block read twice or
  // out of order would change the digest.
  std::string bytes(3 * kDigestBlock + 1, 'q');
  bytes[kDigestBlock] = 'r';
  put_file_bytes(folder() / "big.tavex", bytes);
  EXPECT_EQ(hash("big.tavex").text, fmt::format("\"{}\"", hex_digest(sha256(bytes))));
  const auto events = driver.host.events();
  ASSERT_FALSE(events.empty());
  // Only the last event is checked: it must report bytes equal to the full size.
  EXPECT_EQ(events.back().second, fmt::format(R"({{"name":"big.tavex","bytes":{0},"size":{0}}})", bytes.size()));
}

TEST_F(FileHashTest, RefusalsOfTheLocationAndTheName) {
  EXPECT_EQ(hash("x", "disk:9").text, "refused: refused: unknown location disk:9");
  EXPECT_EQ(hash("a/b").text, R"(refused: refused: not a file name: "a/b")");
  EXPECT_EQ(hash("").text, R"(refused: refused: not a file name: "")");
  fs::create_directory(folder() / "sub");
  EXPECT_EQ(hash("sub").text, "io: Is a directory (os error 21)");
  const NamedPipe pipe(folder() / "pipe");
  EXPECT_EQ(pipe.call_within_bound([&] { return driver.call("file_hash", R"({"location":"internal","name":"pipe"})"); })->text,
            "io: not a regular file");
  // A missing name key is answered with the command layer's missing-key text rather than a name
  // refusal.
  EXPECT_EQ(driver.call("file_hash", R"({"location":"internal"})")->text, "command file_hash missing required key name");
}

}  // namespace
}  // namespace tavex
