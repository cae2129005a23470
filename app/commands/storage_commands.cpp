#include "app/commands/storage_commands.hpp"

#include <fmt/format.h>

#include "app/commands/command_args.hpp"
#include "core/core.hpp"
#include "core/storage/locations.hpp"

namespace tavex::app {

CallOutcome storage_locations_command(AppHandle& app, const CommandCall&) {
  return json_reply(locations::locations_json(app.state().core->locations->list()));
}

CallOutcome storage_add_command(AppHandle& app, const CommandCall&) {
  // The picker is modal and no lock is held while it is open.
  auto picked = app.host().pick_folder();
  if (!picked) return std::unexpected(std::move(picked).error());
  if (!*picked) return Reply::null();
  TAVEX_CALL_TRY(StorageLocation entry, app.state().core->locations->add(app.host(), **picked));
  return json_reply(locations::location_json(entry));
}

CallOutcome storage_forget_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(std::string id, CommandArgs(call).text("id"));
  if (id == locations::kInternalId) return std::unexpected(fmt::format("refused: {}", "the internal location stays"));
  TAVEX_CALL_CHECK(app.state().core->locations->forget(app.host(), id));
  return Reply::null();
}

CallOutcome location_free_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(std::string id, CommandArgs(call).text("id"));
  TAVEX_CALL_TRY(FreeSpace space, app.state().core->locations->free_space(id));
  json::Ordered answer = json::Ordered::array({space.free, space.total});
  return json_reply(answer);
}

}  // namespace tavex::app
