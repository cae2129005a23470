#include "app/commands/storage_commands.hpp"

#include <fmt/format.h>

#include "app/commands/command_args.hpp"
#include "core/core.hpp"
#include "core/storage/locations.hpp"

namespace tavex::app {

CallOutcome storage_locations_command(AppHandle& app, const CommandCall&) {
  const std::vector<StorageLocation> list =
      app.state().core->locations.with([](const LocationStore& store) { return locations::list_locations(store); });
  return json_reply(locations::locations_json(list));
}

CallOutcome storage_add_command(AppHandle& app, const CommandCall&) {
  // The picker is modal and no lock is held while it is open.
  auto picked = app.host().pick_folder();
  if (!picked) return std::unexpected(std::move(picked).error());
  if (!*picked) return Reply::null();
  Core& core = *app.state().core;
  TAVEX_CALL_TRY(StorageLocation entry, core.locations.with([&](LocationStore& store) {
    return locations::add_location(store, **picked);
  }));
  if (entry.path) locations::allow_asset_scope(app.host(), *entry.path);
  return json_reply(locations::location_json(entry));
}

CallOutcome storage_forget_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(std::string id, CommandArgs(call).text("id"));
  if (id == locations::kInternalId) return std::unexpected(fmt::format("refused: {}", "the internal location stays"));
  Core& core = *app.state().core;
  // The forbid happens inside, still under "locations", so no call can resolve the folder
  // between its removal and the scope's refusal.
  TAVEX_CALL_CHECK(core.locations.with([&](LocationStore& store) {
    return locations::forget_location(store, app.host(), id);
  }));
  return Reply::null();
}

CallOutcome location_free_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(std::string id, CommandArgs(call).text("id"));
  TAVEX_CALL_TRY(locations::FreeSpace space, app.state().core->locations.with([&](const LocationStore& store) -> Result<locations::FreeSpace> {
    TAVEX_TRY(const std::filesystem::path folder, locations::resolve_location(store, id));
    return locations::free_space(folder);
  }));
  json::Ordered answer = json::Ordered::array({space.free, space.total});
  return json_reply(answer);
}

}  // namespace tavex::app
