#pragma once
// The strict JSON reader shared by every state file, command argument and feed record, and the
// writers that keep field order. Parsed values are plain data: any thread may read them.
//
// A document is exactly one JSON value with only JSON white space around it. Objects keep every
// member in order, duplicates included, so that a record can refuse a listed key given twice.
// Records are read through `Record`: unknown keys are ignored; a listed key twice is
// "duplicate field `x`"; a missing required key is "missing field `x`"; optional keys may be
// absent or null; a record may also be a JSON array of its values in field order, ending early
// only where the rest is optional. Every fault is Error::json with the reader's description.

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"

namespace tavex::json {

using Ordered = nlohmann::ordered_json;

struct Value {
  enum class Kind { Null, Boolean, Signed, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t signed_number = 0;  // Kind::Signed holds only negative numbers
  uint64_t unsigned_number = 0;
  double float_number = 0;
  std::string text;
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;

  bool is_null() const { return kind == Kind::Null; }
};

// Reads a whole document: exactly one value, JSON white space around it and nothing else.
Result<Value> parse(std::string_view text);

// "string \"x\"", "integer `5`", "map", ... as the reader names an unexpected value.
std::string describe(const Value& value);
// invalid type: {describe(value)}, expected {expected}
Error invalid_type(const Value& value, std::string_view expected);

// The typed reads of one value; `expected` texts are "a string", "u64", "u32", "a boolean".
Result<std::string> as_text(const Value& value);
Result<uint64_t> as_u64(const Value& value);
Result<uint32_t> as_u32(const Value& value);
Result<bool> as_bool(const Value& value);
// An object of texts, e.g. request headers; a repeated key keeps its later value.
Result<std::vector<std::pair<std::string, std::string>>> as_text_map(const Value& value);

class Record {
 public:
  // Opens `value` as the record `what` ("struct Server") with these fields in their order.
  // An object is checked for duplicates of listed fields; an array is matched by position
  // (more values than fields is an error).
  static Result<Record> open(const Value& value, std::string_view what, std::initializer_list<std::string_view> fields);

  // The field's value; nullptr when it is absent.
  const Value* find(std::string_view field) const;
  // A required field: present (null counts as present), or "missing field `x`".
  Result<const Value*> required(std::string_view field) const;

  Result<std::string> text(std::string_view field) const;
  Result<uint64_t> u64(std::string_view field) const;
  Result<bool> boolean(std::string_view field) const;
  // Absent or null: nullopt.
  Result<std::optional<std::string>> optional_text(std::string_view field) const;
  Result<std::optional<uint64_t>> optional_u64(std::string_view field) const;

 private:
  std::string what_;
  size_t field_count_ = 0;
  bool from_array_ = false;
  std::vector<std::pair<std::string, const Value*>> present_;
};

// Compact text (no blanks, no line breaks); fails with json when a text is not valid UTF-8.
Result<std::string> dump_compact(const Ordered& value);
// Indented by two spaces, no final line break; empty arrays and objects stay on one line.
Result<std::string> dump_pretty(const Ordered& value);

}  // namespace tavex::json
