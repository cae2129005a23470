/*
 * Implements the storage-location commands over Core's location store. storage_add is the only one
 * answered later: it opens the host's folder picker and answers from the picker's callback, where
 * add_picked turns the pick into a location.
 */
#include "app/commands/storage_commands.hpp"

#include <fmt/format.h>

#include "app/commands/command_args.hpp"
#include "app/commands/command_guard.hpp"
#include "core/core.hpp"
#include "core/storage/locations.hpp"

namespace tavex::app {

CallOutcome storage_locations_command(AppHandle& app, const CommandCall&) {
  return json_reply(locations::locations_json(app.state().core->locations->list()));
}

namespace {

// PickedFolder holds either an error or an optional folder. An error becomes the rejection, a
// cancelled picker answers null, and a chosen folder is added and answered as its location JSON.
CallOutcome add_picked(AppHandle& app, platform::PickedFolder picked) {
  if (!picked) return std::unexpected(picked.error().text());
  if (!*picked) return Reply::null();
  TAVEX_CALL_TRY(StorageLocation entry, app.state().core->locations->add(**picked));
  return json_reply(locations::location_json(entry));
}

}  // namespace

void storage_add_command(AppHandle& app, const CommandCall&, AnswerLater done) {
  // No lock is held while the picker is open.
  app.host().pick_folder(
      [&app, done = std::move(done)](platform::PickedFolder picked) {
        // The body runs inside guard_command under the name storage_add before its outcome goes to
        // done. The callback holds app by reference, so the handle must outlive the open picker.
        done(guard_command("storage_add", [&] { return add_picked(app, std::move(picked)); }));
      });
}

CallOutcome storage_forget_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(std::string id, CommandArgs(call).text("id"));
  // The internal location is refused here, before forget sees the id.
  if (id == locations::kInternalId) return std::unexpected(refusal("the internal location stays"));
  TAVEX_CALL_CHECK(app.state().core->locations->forget(id));
  return Reply::null();
}

CallOutcome location_free_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(std::string id, CommandArgs(call).text("id"));
  TAVEX_CALL_TRY(FreeSpace space, app.state().core->locations->free_space(id));
  // Answers a two-element array, free first, then total, e.g. [1000, 5000].
  json::Ordered answer = json::Ordered::array({space.free, space.total});
  return json_reply(answer);
}

}  // namespace tavex::app
