/*
 * Parses a call's JSON argument body once, in the constructor, into either an object or the reason
 * it is unreadable, and serves typed member reads from that result. The raw-body helpers read the
 * bytes and the string headers instead. Each read turns a fault into a rejection text naming the
 * key and the command. TAVEX_CALL_TRY in the command bodies passes that text on unchanged.
 */
#include "app/commands/command_args.hpp"

#include <fmt/format.h>

#include "core/text/ascii.hpp"
#include "core/text/decimal.hpp"

namespace tavex::app {

// Header names compare without ASCII case and the first match wins, so with both "Offset" and
// "offset" present the earlier one is returned.
std::optional<std::string_view> CommandCall::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

CommandArgs::CommandArgs(const CommandCall& call) : call_(call) {
  if (call.body_kind == CommandCall::BodyKind::Raw) return;
  // A body of only whitespace, the empty body included, counts as an empty object, so a read then
  // reports the missing key rather than a parse fault.
  if (call.body.find_first_not_of(" \t\r\n") == std::string::npos) {
    object_.emplace();
    object_->kind = json::Value::Kind::Object;
    return;
  }
  auto parsed = json::parse(call.body);
  // A parse fault or a non-object value leaves object_ empty and records the reason, which every
  // later value() call reports whatever key it asks for.
  if (!parsed) {
    unreadable_ = parsed.error().display();
  } else if (parsed->kind != json::Value::Kind::Object) {
    unreadable_ = json::invalid_type(*parsed, "a map").display();
  } else {
    object_ = std::move(*parsed);
  }
}

Rejection CommandArgs::invalid(std::string_view key, std::string_view why) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, why);
}

CallResult<const json::Value*> CommandArgs::value(std::string_view key) const {
  // A raw body is never parsed, so object_ and unreadable_ both stay empty; this check comes first
  // so the rejection carries a real reason instead of an empty one.
  if (call_.body_kind == CommandCall::BodyKind::Raw) {
    return std::unexpected(invalid(key, fmt::format("command {} expected a value for key {} but the call used a bytes payload",
                                                    call_.name, key)));
  }
  if (!object_) return std::unexpected(invalid(key, unreadable_));
  // A repeated member counts with its last value, as an argument map keeps it.
  const json::Value* found = nullptr;
  for (const auto& [name, member] : object_->members)
    if (name == key) found = &member;
  // A missing key is the one read fault not wrapped by invalid(), so its text has no "invalid
  // args" prefix.
  if (found == nullptr) return std::unexpected(fmt::format("command {} missing required key {}", call_.name, key));
  return found;
}

CallResult<std::string> CommandArgs::text(std::string_view key) const {
  TAVEX_CALL_TRY(const json::Value* member, value(key));
  auto text = json::as_text(*member);
  if (!text) return std::unexpected(invalid(key, text.error().display()));
  return std::move(*text);
}

CallResult<uint64_t> CommandArgs::u64(std::string_view key) const {
  TAVEX_CALL_TRY(const json::Value* member, value(key));
  auto number = json::as_u64(*member);
  if (!number) return std::unexpected(invalid(key, number.error().display()));
  return *number;
}

CallResult<std::string_view> raw_body(const CommandCall& call) {
  if (call.body_kind != CommandCall::BodyKind::Raw) return std::unexpected(refusal("the body must be raw bytes"));
  return std::string_view(call.body);
}

CallResult<std::string> header_text(const CommandCall& call, std::string_view name) {
  const auto value = call.header(name);
  if (!value || !is_header_text(*value))
    return std::unexpected(refusal(fmt::format("missing header {}", name)));
  return std::string(*value);
}

// The number is parsed only from text that header_text accepted, so an offset header holding a
// control byte is refused as missing rather than as not a number.
CallResult<uint64_t> header_offset(const CommandCall& call) {
  TAVEX_CALL_TRY(std::string text, header_text(call, "offset"));
  const auto value = parse_decimal_u64(text);
  if (!value) return std::unexpected(refusal(fmt::format("header {} is not a number", "offset")));
  return *value;
}

}  // namespace tavex::app
