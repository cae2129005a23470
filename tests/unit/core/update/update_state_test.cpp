/*
 * Tests reading, loading, saving and updating the updater's state file. parse_state accepts an
 * object form and a positional array form. load_state falls back to the empty State on any fault.
 * save_state writes compact JSON through a ".tmp" file, and record_failure keeps one entry per
 * version.
 */
#include "core/update/update_state.hpp"

#include <gtest/gtest.h>

#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::update {
namespace {

// In the array form, element 0 is last_published (null allowed) and element 1 is the failed list.
// Object keys that are not known are ignored. Each failed entry may be an object or a [version,
// published] pair.
TEST(UpdateStateTest, ReadsObjectAndArrayForms) {
  const struct {
    std::string_view text;
    State state;
  } cases[] = {
      {"{}", {}},
      {R"( {"last_published":null,"other":1} )", {}},
      {R"({"last_published":"2024-05-01T08:00:00Z","failed":[{"version":"1.4.0","published":"p","x":0},["1.5.0","q"]]})",
       {"2024-05-01T08:00:00Z", {{"1.4.0", "p"}, {"1.5.0", "q"}}}},
      {"[]", {}},
      {R"(["t"])", {"t", {}}},
      {R"([null,[["1.4.0","p"]]])", {std::nullopt, {{"1.4.0", "p"}}}},
  };
  for (const auto& c : cases) {
    const auto read = parse_state(c.text);
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().display();
    EXPECT_EQ(*read, c.state) << c.text;
  }
}

// Trailing text, duplicate keys, wrong types, a missing field, a third array element and a bare
// string all fail to parse. load_state turns each of these, a missing file and a folder at the
// file's name into the empty State.
TEST(UpdateStateTest, EveryFaultOfTheFileGivesTheEmptyStateAtStart) {
  TempDir dir;
  const State empty;
  EXPECT_EQ(load_state(dir.path()), empty) << "missing";
  const std::string_view faults[] = {
      "",
      "{",
      R"({"last_published":"a"} x)",
      R"({"last_published":"a","last_published":"b"})",
      R"({"last_published":5})",
      R"({"last_published":"a","failed":null})",
      R"({"last_published":"a","failed":[{"version":"1.4.0"}]})",
      R"({"last_published":"a","failed":[["1.4.0"]]})",
      R"({"last_published":"a","failed":{}})",
      R"(["a",[],3])",
      "\"text\"",
  };
  for (const std::string_view fault : faults) {
    ASSERT_FALSE(parse_state(fault).has_value()) << fault;
    put_file_bytes(dir.path() / "update-state.json", fault);
    EXPECT_EQ(load_state(dir.path()), empty) << fault;
  }
  std::filesystem::remove(dir.path() / "update-state.json");
  std::filesystem::create_directory(dir.path() / "update-state.json");
  EXPECT_EQ(load_state(dir.path()), empty) << "a folder";
}

// A successful save writes last_published and then failed, without spaces, and leaves no ".tmp"
// file behind.
TEST(UpdateStateTest, SavesCompactlyThroughTheTemporaryFileAndReadsItBack) {
  TempDir dir;
  State state;
  state.last_published = "2024-05-01T08:00:00Z";
  ASSERT_TRUE(save_state(state, dir.path()).has_value());
  EXPECT_EQ(file_bytes(dir.path() / "update-state.json"), R"({"last_published":"2024-05-01T08:00:00Z","failed":[]})");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "update-state.json.tmp"));

  // Recording a version that is already listed drops its earlier entry and appends the new one. So
  // 1.4.0/P, then 1.5.0/P, then 1.4.0/Q leaves [1.5.0/P, 1.4.0/Q].
  record_failure(state, "1.4.0", "P");
  record_failure(state, "1.5.0", "P");
  record_failure(state, "1.4.0", "Q");
  EXPECT_EQ(state.failed, (std::vector<Failed>{{"1.5.0", "P"}, {"1.4.0", "Q"}}));
  ASSERT_TRUE(save_state(state, dir.path()).has_value());
  EXPECT_EQ(file_bytes(dir.path() / "update-state.json"),
            R"({"last_published":"2024-05-01T08:00:00Z","failed":[{"version":"1.5.0","published":"P"},{"version":"1.4.0","published":"Q"}]})");
  EXPECT_EQ(load_state(dir.path()), state);

  // An empty State writes last_published as null and failed as an empty array.
  EXPECT_EQ(state_json(State{}).value(), R"({"last_published":null,"failed":[]})");
}

// A folder at the state file's name makes the last step fail with Io after the ".tmp" file has
// been written in full. A missing target folder fails with io(ENOENT).
TEST(UpdateStateTest, AFailedSaveIsIoAndLeavesTheTemporaryFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "update-state.json");
  const auto saved = save_state(State{"t", {}}, dir.path());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code(), ErrorCode::Io);
  EXPECT_EQ(file_bytes(dir.path() / "update-state.json.tmp"), R"({"last_published":"t","failed":[]})");

  const auto no_folder = save_state(State{}, dir.path() / "missing");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error(), Error::io(ENOENT));
}

}  // namespace
}  // namespace tavex::update
