/*
 * Exercises the JSON reading layer through a small Server record. parse turns text into a Value,
 * Record::open checks that it is an object or array naming the listed fields, and typed getters
 * pull each field out, with TAVEX_TRY returning the first error met. The tests pin the accepted
 * input forms and the wording of refusals, all under code Json. They also cover the range rules
 * for u64 and that the ordered writer keeps insertion order.
 */
#include "core/base/json_record.hpp"

#include <gtest/gtest.h>

namespace tavex::json {
namespace {

struct Server {
  std::string id;
  std::string origin;
  std::optional<std::string> path;
};

// The field list given to Record::open also fixes the positions used when the input is an array,
// so ["a","o","/p"] maps to id, origin and path.
Result<Server> read_server(std::string_view text) {
  TAVEX_TRY(const Value value, parse(text));
  TAVEX_TRY(const Record record, Record::open(value, "struct Server", {"id", "origin", "path"}));
  TAVEX_TRY(std::string id, record.text("id"));
  TAVEX_TRY(std::string origin, record.text("origin"));
  TAVEX_TRY(std::optional<std::string> path, record.optional_text("path"));
  return Server{id, origin, path};
}

// Parses any JSON text and then insists that the value is an unsigned 64-bit integer.
Result<uint64_t> read_u64(std::string_view text) {
  TAVEX_TRY(const Value value, parse(text));
  return as_u64(value);
}

TEST(JsonRecordTest, ReadsObjectsAndArraysInFieldOrder) {
  const struct {
    std::string_view text;
    std::optional<std::string> path;
  } cases[] = {
      {R"({"id":"a","origin":"o","path":"/p"})", "/p"},
      {" \n\t{\"origin\":\"o\",\"id\":\"a\",\"extra\":1,\"extra\":2}\r\n ", std::nullopt},
      {R"({"id":"a","origin":"o","path":null})", std::nullopt},
      {R"(["a","o","/p"])", "/p"},
      {R"(["a","o"])", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto server = read_server(c.text);
    ASSERT_TRUE(server.has_value()) << c.text << ": " << server.error().display();
    EXPECT_EQ(server->id, "a");
    EXPECT_EQ(server->origin, "o");
    EXPECT_EQ(server->path, c.path) << c.text;
  }
}

TEST(JsonRecordTest, RefusesWithReaderDescription) {
  const struct {
    std::string_view text;
    std::string_view starts_with;
  } cases[] = {
      {R"({"id":"a","id":"b","origin":"o"})", "duplicate field `id`"},
      {R"({"origin":"o"})", "missing field `id`"},
      {R"(["a"])", "invalid length 1, expected struct Server with 3 elements"},
      {R"(["a","o","/p","x"])", "invalid length 4, expected fewer elements in array"},
      {R"("text")", "invalid type: string \"text\", expected struct Server"},
      {R"({"id":5,"origin":"o"})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"a","origin":"o"} {})", "syntax error"},
      {"", "syntax error"},
      {"   ", "syntax error"},
      {"\xEF\xBB\xBF{\"id\":\"a\",\"origin\":\"o\"}", "byte order mark"},
      {std::string_view("{\"id\":\"a\",\"origin\":\"o\"}\0trailing", 32), "NUL byte at offset 23"},
      {std::string_view("{\"id\":\"a\",\"origin\":\"o\"}\0", 24), "NUL byte at offset 23"},
      {std::string_view("{\"id\":\"a\0\",\"origin\":\"o\"}", 24), "NUL byte at offset 8"},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
       "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    const auto server = read_server(c.text);
    ASSERT_FALSE(server.has_value()) << c.text;
    EXPECT_EQ(server.error().code(), ErrorCode::Json);
    EXPECT_NE(server.error().display().find(c.starts_with), std::string::npos)
        << c.text << " gave " << server.error().display();
  }
}

TEST(JsonRecordTest, IntegersMustBeWholeAndInRange) {
  const struct {
    std::string_view text;
    std::optional<uint64_t> value;
  } cases[] = {
      {"0", 0}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt}, {"1.0", std::nullopt}, {"1e3", std::nullopt}, {"\"1\"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = read_u64(c.text);
    if (c.value) {
      ASSERT_TRUE(value.has_value()) << c.text;
      EXPECT_EQ(*value, *c.value);
    } else {
      EXPECT_FALSE(value.has_value()) << c.text;
    }
  }
}

// Ordered keeps keys in the order they were inserted, not sorted, in both the compact and the
// two-space pretty output. A string that is not valid UTF-8 makes dumping fail with code Json.
TEST(JsonRecordTest, WritersKeepFieldOrder) {
  Ordered doc;
  doc["servers"] = Ordered::array();
  doc["b"] = 1;
  doc["a"] = "x";
  EXPECT_EQ(*dump_compact(doc), R"({"servers":[],"b":1,"a":"x"})");
  EXPECT_EQ(*dump_pretty(doc), "{\n  \"servers\": [],\n  \"b\": 1,\n  \"a\": \"x\"\n}");
  EXPECT_EQ(dump_compact(Ordered(std::string("\xff"))).error().code(), ErrorCode::Json);
}

}  // namespace
}  // namespace tavex::json
