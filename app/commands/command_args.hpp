#pragma once
// Reading a call's arguments the way the web-view layer does: named members of the JSON
// argument object, or, for the raw-body commands, the bytes and string request headers.
// The texts for a missing key, a wrong type and a bytes payload carry no code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/page_call.hpp"
#include "app/commands/command_reply.hpp"
#include "core/base/json_record.hpp"

namespace tavex::app {

class CommandArgs {
 public:
  explicit CommandArgs(const CommandCall& call);

  // The member's value: "command {} missing required key {}" when absent; a bytes payload or an
  // argument text that is not a JSON object is "invalid args `{}` for command `{}`: ...".
  CallResult<const json::Value*> value(std::string_view key) const;
  CallResult<std::string> text(std::string_view key) const;
  CallResult<uint64_t> u64(std::string_view key) const;
  // The member read by a record reader; its fault is "invalid args ..." like the typed reads'.
  template <class T>
  CallResult<T> record(std::string_view key, Result<T> (*read)(const json::Value&)) const {
    TAVEX_CALL_TRY(const json::Value* member, value(key));
    auto decoded = read(*member);
    if (!decoded) return std::unexpected(invalid(key, decoded.error().display()));
    return std::move(*decoded);
  }

 private:
  Rejection invalid(std::string_view key, std::string_view why) const;

  const CommandCall& call_;
  std::optional<json::Value> object_;
  std::string unreadable_;  // why the argument text is not an object, when it is not
};

// The raw bytes of a raw-body call: "refused: the body must be raw bytes" for a JSON body.
CallResult<std::string_view> raw_body(const CommandCall& call);
// The header's value when every byte is a tab or 0x20-0x7E; else "refused: missing header {}".
CallResult<std::string> header_text(const CommandCall& call, std::string_view name);
// The header "offset" as an unsigned 64-bit decimal: one optional "+", then digits only.
CallResult<uint64_t> header_offset(const CommandCall& call);

}  // namespace tavex::app
