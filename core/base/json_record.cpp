/*
 * Reads JSON text into a tree of Value through the library's SAX interface. TreeBuilder keeps a
 * stack of open containers and a stack of pending object keys, and it rejects binary values and
 * nesting deeper than 128 levels. parse first refuses a byte order mark or a NUL byte, then
 * requires the whole input to be consumed. The as_ functions and Record turn a Value into typed
 * results with error texts like "invalid type: ..., expected ...". Record maps listed field names
 * onto an object's members or, in order, onto an array's items, and it keeps pointers into the
 * Value it opened.
 */
#include "core/base/json_record.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tavex::json {
namespace {

// Deeper documents are refused so that reading and freeing a value never exhausts the stack.
constexpr size_t kMaxDepth = 128;

// nlohmann's texts begin with "[json.exception.parse_error.101] "; the page needs only the rest.
std::string reader_text(const std::string& what) {
  if (!what.empty() && what.front() == '[') {
    const size_t end = what.find("] ");
    if (end != std::string::npos) return what.substr(end + 2);
  }
  return what;
}

// Each finished scalar or closed container goes through put, which attaches it to the innermost
// open container, or makes it root when none is open.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return put(Value{}); }
  bool boolean(bool b) override {
    Value v;
    v.kind = Value::Kind::Boolean;
    v.boolean = b;
    return put(std::move(v));
  }
  bool number_integer(number_integer_t n) override {
    Value v;
    // Non-negative integers are stored as Unsigned whichever callback reports them, so as_u64
    // accepts 5 however the reader classified it.
    if (n >= 0) {
      v.kind = Value::Kind::Unsigned;
      v.unsigned_number = static_cast<uint64_t>(n);
    } else {
      v.kind = Value::Kind::Signed;
      v.signed_number = n;
    }
    return put(std::move(v));
  }
  bool number_unsigned(number_unsigned_t n) override {
    Value v;
    v.kind = Value::Kind::Unsigned;
    v.unsigned_number = n;
    return put(std::move(v));
  }
  bool number_float(number_float_t n, const string_t&) override {
    Value v;
    v.kind = Value::Kind::Float;
    v.float_number = n;
    return put(std::move(v));
  }
  bool string(string_t& s) override {
    Value v;
    v.kind = Value::Kind::String;
    v.text = std::move(s);
    return put(std::move(v));
  }
  bool binary(binary_t&) override { return fault("binary values are not JSON"); }
  bool start_object(std::size_t) override { return open(Value::Kind::Object); }
  // Each key waits here until put attaches the next complete value to it. A nested container's own
  // keys are consumed before it closes, so the top of the stack always belongs to the current
  // value.
  bool key(string_t& k) override {
    keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return fault(reader_text(ex.what()));
  }

  // Only the first fault is kept; later calls to fault leave it as it is.
  std::optional<std::string> error;
  Value root;

 private:
  bool fault(std::string text) {
    if (!error) error = std::move(text);
    // Returning false makes the reader stop at once.
    return false;
  }
  bool open(Value::Kind kind) {
    // The stack holds open containers only, so opening a 129th nested array or object fails.
    if (stack_.size() >= kMaxDepth) return fault("recursion limit exceeded");
    Value v;
    v.kind = kind;
    stack_.push_back(std::move(v));
    return true;
  }
  bool close() {
    // The finished container moves from the stack into its parent, or into root.
    Value done = std::move(stack_.back());
    stack_.pop_back();
    return put(std::move(done));
  }
  bool put(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      return true;
    }
    Value& parent = stack_.back();
    if (parent.kind == Value::Kind::Array) {
      parent.items.push_back(std::move(v));
    } else {
      // Members keep their order and any duplicate keys; Record::open and as_text_map decide what
      // duplicates mean.
      parent.members.emplace_back(std::move(keys_.back()), std::move(v));
      keys_.pop_back();
    }
    return true;
  }

  std::vector<Value> stack_;
  std::vector<std::string> keys_;
};

}  // namespace

Result<Value> parse(std::string_view text) {
  // The library would skip a byte order mark and take a NUL byte for the end of the input; JSON
  // allows neither (a NUL inside a string must be escaped as well).
  if (text.starts_with("\xEF\xBB\xBF")) {
    return fail(Error::json("syntax error while parsing value - a byte order mark is not JSON white space"));
  }
  // E.g. "[1,\0]" fails with "NUL byte at offset 3".
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return fail(Error::json(fmt::format("syntax error while parsing value - NUL byte at offset {}", nul)));
  }
  TreeBuilder builder;
  // The final true requires the whole input to be consumed, so trailing text after the value is an
  // error.
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  // If the reader stops without calling fault, the text falls back to "malformed JSON".
  if (!ok || builder.error) return fail(Error::json(builder.error.value_or("malformed JSON")));
  return std::move(builder.root);
}

std::string describe(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Boolean: return fmt::format("boolean `{}`", value.boolean);
    case Value::Kind::Signed: return fmt::format("integer `{}`", value.signed_number);
    case Value::Kind::Unsigned: return fmt::format("integer `{}`", value.unsigned_number);
    case Value::Kind::Float: return fmt::format("floating point `{}`", value.float_number);
    // The text is shown quoted and escaped; the replace handler substitutes invalid UTF-8 instead
    // of throwing.
    case Value::Kind::String: return "string " + nlohmann::json(value.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "value";
}

Error invalid_type(const Value& value, std::string_view expected) {
  return Error::json(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

Result<std::string> as_text(const Value& value) {
  if (value.kind != Value::Kind::String) return fail(invalid_type(value, "a string"));
  return value.text;
}

Result<uint64_t> as_u64(const Value& value) {
  if (value.kind == Value::Kind::Unsigned) return value.unsigned_number;
  // A negative number gets "invalid value" rather than "invalid type", e.g. -1 gives "invalid
  // value: integer `-1`, expected u64".
  if (value.kind == Value::Kind::Signed)
    return fail(Error::json(fmt::format("invalid value: integer `{}`, expected u64", value.signed_number)));
  return fail(invalid_type(value, "u64"));
}

Result<uint32_t> as_u32(const Value& value) {
  // Values above UINT32_MAX fail as "invalid value", as negatives do, instead of being truncated.
  if (value.kind == Value::Kind::Unsigned && value.unsigned_number <= UINT32_MAX) return static_cast<uint32_t>(value.unsigned_number);
  if (value.kind == Value::Kind::Unsigned)
    return fail(Error::json(fmt::format("invalid value: integer `{}`, expected u32", value.unsigned_number)));
  if (value.kind == Value::Kind::Signed)
    return fail(Error::json(fmt::format("invalid value: integer `{}`, expected u32", value.signed_number)));
  return fail(invalid_type(value, "u32"));
}

Result<bool> as_bool(const Value& value) {
  if (value.kind != Value::Kind::Boolean) return fail(invalid_type(value, "a boolean"));
  return value.boolean;
}

Result<std::vector<std::pair<std::string, std::string>>> as_text_map(const Value& value) {
  if (value.kind != Value::Kind::Object) return fail(invalid_type(value, "a map"));
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, member] : value.members) {
    auto text = as_text(member);
    if (!text) return fail(text.error());
    // For a duplicate key the later text wins but keeps the first one's position:
    // {"a":"1","b":"2","a":"3"} gives [("a","3"),("b","2")].
    auto same = std::find_if(out.begin(), out.end(), [&](const auto& kv) { return kv.first == key; });
    if (same != out.end()) {
      same->second = std::move(*text);
    } else {
      out.emplace_back(key, std::move(*text));
    }
  }
  return out;
}

// Object members whose keys are not listed are ignored, and a listed key that appears twice fails.
// Array items map to fields in list order, and a shorter array leaves the trailing fields absent.
// present_ points into value, which must outlive the record.
Result<Record> Record::open(const Value& value, std::string_view what, std::initializer_list<std::string_view> fields) {
  Record record;
  record.what_ = what;
  record.field_count_ = fields.size();
  if (value.kind == Value::Kind::Object) {
    for (const auto& [key, member] : value.members) {
      if (std::find(fields.begin(), fields.end(), key) == fields.end()) continue;
      if (record.find(key) != nullptr) return fail(Error::json(fmt::format("duplicate field `{}`", key)));
      record.present_.emplace_back(key, &member);
    }
    return record;
  }
  if (value.kind == Value::Kind::Array) {
    // E.g. fields {a, b} and an array of 3 items give "invalid length 3, expected fewer elements
    // in array".
    if (value.items.size() > fields.size())
      return fail(Error::json(fmt::format("invalid length {}, expected fewer elements in array", value.items.size())));
    record.from_array_ = true;
    size_t i = 0;
    for (const std::string_view field : fields) {
      if (i == value.items.size()) break;
      record.present_.emplace_back(std::string(field), &value.items[i++]);
    }
    return record;
  }
  return fail(invalid_type(value, what));
}

const Value* Record::find(std::string_view field) const {
  for (const auto& [name, value] : present_)
    if (name == field) return value;
  return nullptr;
}

Result<const Value*> Record::required(std::string_view field) const {
  if (const Value* value = find(field)) return value;
  // From an array, a missing field means the array was too short: three fields and two items give
  // "invalid length 2, expected <what> with 3 elements".
  if (from_array_)
    return fail(Error::json(fmt::format("invalid length {}, expected {} with {} elements", present_.size(), what_, field_count_)));
  return fail(Error::json(fmt::format("missing field `{}`", field)));
}

Result<std::string> Record::text(std::string_view field) const {
  TAVEX_TRY(const Value* value, required(field));
  return as_text(*value);
}

Result<uint64_t> Record::u64(std::string_view field) const {
  TAVEX_TRY(const Value* value, required(field));
  return as_u64(*value);
}

Result<bool> Record::boolean(std::string_view field) const {
  TAVEX_TRY(const Value* value, required(field));
  return as_bool(*value);
}

Result<std::optional<std::string>> Record::optional_text(std::string_view field) const {
  const Value* value = find(field);
  // Absent and null both give an empty optional; any other type is still an error.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  TAVEX_TRY(std::string text, as_text(*value));
  return text;
}

Result<std::optional<uint64_t>> Record::optional_u64(std::string_view field) const {
  const Value* value = find(field);
  if (value == nullptr || value->is_null()) return std::optional<uint64_t>();
  TAVEX_TRY(uint64_t number, as_u64(*value));
  return number;
}

namespace {
Result<std::string> dump(const Ordered& value, int indent) {
  // dump throws, for example, on a string that is not valid UTF-8 under the default handler; the
  // exception becomes a Json error with the prefix removed.
  try {
    return value.dump(indent);
  } catch (const nlohmann::json::exception& e) {
    return fail(Error::json(reader_text(e.what())));
  }
}
}  // namespace

// An indent of -1 gives one line with no added spaces; 2 puts each element on its own line,
// indented by two spaces per level.
Result<std::string> dump_compact(const Ordered& value) { return dump(value, -1); }
Result<std::string> dump_pretty(const Ordered& value) { return dump(value, 2); }

}  // namespace tavex::json
