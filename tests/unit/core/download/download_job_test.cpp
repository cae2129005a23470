/*
 * Covers how parse_job reads a DownloadJob from JSON, and how save_jobs stores a list of jobs that
 * load_jobs reads back. A job has required key, location, name, url and offset, plus optional
 * if_range, size and headers. Saving writes every member, defaults included, as one compact object
 * holding a jobs array. Reading is strict about duplicates and types, yet ignores unknown members.
 * A concurrent reader shows that loading never fails while saves replace the list.
 */
#include "core/download/download_job.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::download {
namespace {

// A parse error is returned unchanged. Otherwise the result comes from parse_job on the parsed
// value, so both kinds of failure share one Result.
Result<DownloadJob> parse_text(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return fail(value.error());
  return parse_job(*value);
}

TEST(DownloadJobTest, ReadsRequiredAndOptionalMembers) {
  // The offset may be the full u64 maximum, the unknown member "other" is ignored, and headers
  // come back as ordered name and value pairs.
  const auto full = parse_text(
      R"({"key":"k","location":"internal","name":"k.tavex","url":"https://s/a","offset":18446744073709551615,)"
      R"("if_range":"\"e1\"","size":9,"headers":{"Authorization":"Bearer t","X-A":"1"},"other":[1]})");
  ASSERT_TRUE(full.has_value()) << full.error().display();
  EXPECT_EQ(*full, (DownloadJob{"k", "internal", "k.tavex", "https://s/a", UINT64_MAX, "\"e1\"", 9,
                                {{"Authorization", "Bearer t"}, {"X-A", "1"}}}));

  // A missing if_range and an explicit null both give nullopt. Size defaults to 0 and headers to
  // empty.
  for (const char* text : {R"({"key":"k","location":"l","name":"n","url":"u","offset":3})",
                           R"({"key":"k","location":"l","name":"n","url":"u","offset":3,"if_range":null})"}) {
    const auto lean = parse_text(text);
    ASSERT_TRUE(lean.has_value()) << text;
    EXPECT_EQ(*lean, (DownloadJob{"k", "l", "n", "u", 3, std::nullopt, 0, {}}));
  }
}

TEST(DownloadJobTest, RefusesMissingDuplicateAndIllTypedMembers) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {R"({"key":"k","location":"l","name":"n","url":"u"})", "missing field `offset`"},
      {R"({"location":"l","name":"n","url":"u","offset":0})", "missing field `key`"},
      {R"({"key":"k","key":"j","location":"l","name":"n","url":"u","offset":0})", "duplicate field `key`"},
      {R"({"key":"k","location":"l","name":"n","url":"u","offset":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"key":"k","location":"l","name":"n","url":"u","offset":0,"size":null})", "invalid type: null, expected u64"},
      {R"({"key":"k","location":"l","name":"n","url":"u","offset":0,"headers":{"a":1}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"key":5,"location":"l","name":"n","url":"u","offset":0})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto job = parse_text(c.text);
    ASSERT_FALSE(job.has_value()) << c.text;
    EXPECT_EQ(job.error().code(), ErrorCode::Json) << c.text;
    EXPECT_EQ(job.error().text(), c.reason) << c.text;
  }
}

TEST(DownloadJobTest, SavesCompactAndReadsBack) {
  TempDir dir;
  const auto file = dir.path() / "downloads.json";
  const std::vector<DownloadJob> jobs = {
      {"a", "internal", "a.tavex", "https://s/a", 5, std::nullopt, 0, {}},
      {"b", "disk:2a", "b.tavex", "https://s/b", 0, "W/\"x\"", 7, {{"X-Tavex-T", "1"}}},
  };
  ASSERT_TRUE(save_jobs(file, jobs).has_value());
  // Defaults are written out: if_range as null, size as 0 and headers as an empty object. The
  // member order is the one parse_job reads.
  EXPECT_EQ(file_bytes(file),
            R"({"jobs":[{"key":"a","location":"internal","name":"a.tavex","url":"https://s/a","offset":5,"if_range":null,"size":0,"headers":{}},)"
            R"({"key":"b","location":"disk:2a","name":"b.tavex","url":"https://s/b","offset":0,"if_range":"W/\"x\"","size":7,"headers":{"X-Tavex-T":"1"}}]})");
  // A successful save leaves no temporary file beside the target.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "downloads.json.tmp"));
  const auto loaded = load_jobs(file);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, jobs);
}

TEST(DownloadJobTest, AReaderNeverSeesAHalfWrittenList) {
  TempDir dir;
  const auto file = dir.path() / "downloads.json";
  // Each of 200 jobs carries a 500-character url, so each save is long enough for a reader running
  // alongside to catch an unfinished one.
  std::vector<DownloadJob> many(200, DownloadJob{"k", "internal", "k.tavex", "https://s/" + std::string(500, 'u'), 1, std::nullopt, 0, {}});
  ASSERT_TRUE(save_jobs(file, many).has_value());
  std::atomic<bool> stop = false;
  std::atomic<int> torn = 0;
  std::thread reader([&] {
    while (!stop) {
      // Any failed load counts as torn. A missing file would load as empty, so only a partial or
      // mixed file can fail here.
      if (!load_jobs(file).has_value()) ++torn;
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Alternating between 1 and 200 jobs changes the file length on every save, so a read that
    // mixed old and new bytes would not parse.
    many.resize(i % 2 ? 200 : 1, many.front());
    ASSERT_TRUE(save_jobs(file, many).has_value());
  }
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

TEST(DownloadJobTest, LoadsMissingFileAsEmptyAndRefusesMalformedOnes) {
  TempDir dir;
  const auto file = dir.path() / "downloads.json";
  const auto missing = load_jobs(file);
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->empty());
  // Empty text, trailing content, no jobs member, jobs that is not an array, a repeated jobs
  // member and an incomplete job are each refused with code Json.
  for (const char* text : {"", R"({"jobs":[]} x)", R"({})", R"({"jobs":{}})", R"({"jobs":[],"jobs":[]})", R"({"jobs":[{"key":"k"}]})"}) {
    put_file_bytes(file, text);
    const auto loaded = load_jobs(file);
    ASSERT_FALSE(loaded.has_value()) << text;
    EXPECT_EQ(loaded.error().code(), ErrorCode::Json) << text;
  }
  // Unknown top-level members such as version are ignored.
  put_file_bytes(file, R"({"jobs":[],"version":2})");
  EXPECT_TRUE(load_jobs(file).has_value());
}

}  // namespace
}  // namespace tavex::download
