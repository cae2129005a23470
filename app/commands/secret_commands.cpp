/*
 * Forwards the secret commands to Core's secret store, reading the name and, for secret_set, the
 * value from the call's arguments.
 */
#include "app/commands/secret_commands.hpp"

#include "app/commands/command_args.hpp"
#include "core/core.hpp"
#include "core/text/utf8.hpp"

namespace tavex::app {
namespace {

platform::SecretStore& store_of(AppHandle& app) { return *app.state().core->secrets; }

}  // namespace

CallOutcome secret_get_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(std::string name, CommandArgs(call).text("name"));
  TAVEX_CALL_TRY(std::optional<std::string> stored, store_of(app).get(name));
  // An unknown name answers null, not an error.
  if (!stored) return Reply::null();
  // The stored value passes through utf8::lossy before it becomes a JSON string.
  return json_reply(json::Ordered(utf8::lossy(*stored)));
}

CallOutcome secret_set_command(AppHandle& app, const CommandCall& call) {
  const CommandArgs args(call);
  TAVEX_CALL_TRY(std::string name, args.text("name"));
  TAVEX_CALL_TRY(std::string value, args.text("value"));
  TAVEX_CALL_CHECK(store_of(app).set(name, value));
  return Reply::null();
}

// Only the name is read; any failure from the store's remove becomes the call's rejection.
CallOutcome secret_delete_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(std::string name, CommandArgs(call).text("name"));
  TAVEX_CALL_CHECK(store_of(app).remove(name));
  return Reply::null();
}

}  // namespace tavex::app
