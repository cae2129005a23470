#include "app/commands/secret_commands.hpp"

#include "app/commands/command_args.hpp"
#include "core/core.hpp"
#include "core/text/utf8.hpp"

namespace tavex::app {
namespace {

platform::SecretStore& store_of(AppHandle& app) { return *app.state().core->secrets; }

Rejection store_failure(std::string message) { return command_error(Error::io_message(std::move(message))); }

}  // namespace

CallOutcome secret_get_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(std::string name, CommandArgs(call).text("name"));
  auto stored = store_of(app).get(name);
  if (!stored) return std::unexpected(store_failure(std::move(stored).error()));
  if (!*stored) return Reply::null();
  return json_reply(json::Ordered(utf8::lossy(**stored)));
}

CallOutcome secret_set_command(AppHandle& app, const CommandCall& call) {
  const CommandArgs args(call);
  TAVEX_CALL_TRY(std::string name, args.text("name"));
  TAVEX_CALL_TRY(std::string value, args.text("value"));
  auto stored = store_of(app).set(name, value);
  if (!stored) return std::unexpected(store_failure(std::move(stored).error()));
  return Reply::null();
}

CallOutcome secret_delete_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(std::string name, CommandArgs(call).text("name"));
  auto removed = store_of(app).remove(name);
  if (!removed) return std::unexpected(store_failure(std::move(removed).error()));
  return Reply::null();
}

}  // namespace tavex::app
