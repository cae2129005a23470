/*
 * Looks up the page's command in a fixed table and routes it by which body pointer is set. Task
 * bodies run on the task runtime and hand a blocking job to the blocking pool. Sync and picker
 * bodies are queued through SyncCalls. A picker command holds that queue until its callback
 * answers, then releases it. Every body runs inside guard_command, so an escaping exception ends
 * the process instead of leaving the call unanswered.
 */
#include "app/commands/dispatcher.hpp"

#include <string_view>

#include "app/commands/command_guard.hpp"
#include "app/commands/download_commands.hpp"
#include "app/commands/folder_commands.hpp"
#include "app/commands/import_commands.hpp"
#include "app/commands/part_commands.hpp"
#include "app/commands/secret_commands.hpp"
#include "app/commands/server_commands.hpp"
#include "app/commands/shell_commands.hpp"
#include "app/commands/storage_commands.hpp"
#include "app/commands/update_commands.hpp"

namespace tavex::app {
namespace {

using SyncBody = CallOutcome (*)(AppHandle&, const CommandCall&);
// Runs on the main thread and answers through `done`, later.
using PickerBody = void (*)(AppHandle&, const CommandCall&, AnswerLater done);
// Runs on a task worker: reads the arguments and hands back the blocking job.
using TaskBody = CallResult<BlockingJob> (*)(AppHandle&, const CommandCall&);

// Every entry in the table sets exactly one body pointer. The dispatcher tests task first, then
// picker, and runs any other entry as sync.
struct Command {
  std::string_view name;
  SyncBody sync = nullptr;
  TaskBody task = nullptr;
  PickerBody picker = nullptr;
};

// Searched linearly, so the first entry with an equal name would win.
constexpr Command kCommands[] = {
    {"app_info", app_info_command},
    {"started", started_command},
    {"open_url", nullptr, open_url_task},
    {"servers_list", servers_list_command},
    {"server_save", server_save_command},
    {"server_select", server_select_command},
    {"server_remove", server_remove_command},
    {"secret_get", secret_get_command},
    {"secret_set", secret_set_command},
    {"secret_delete", secret_delete_command},
    {"storage_locations", storage_locations_command},
    {"storage_add", nullptr, nullptr, storage_add_command},
    {"storage_forget", storage_forget_command},
    {"location_free", location_free_command},
    {"file_len", file_len_command},
    {"file_url", file_url_command},
    {"part_write", part_write_command},
    {"part_read", part_read_command},
    {"part_remove", part_remove_command},
    {"download_start", download_start_command},
    {"download_pause", download_pause_command},
    {"download_cancel", download_cancel_command},
    {"download_resume_all", download_resume_all_command},
    {"pick_folder", nullptr, nullptr, pick_folder_command},
    {"folder_forget", folder_forget_command},
    {"files_stat", files_stat_command},
    {"files_list", files_list_command},
    {"files_read", files_read_command},
    {"files_write", files_write_command},
    {"files_rename", files_rename_command},
    {"files_remove", files_remove_command},
    {"file_hash", nullptr, file_hash_task},
    {"adopt", nullptr, adopt_task},
    {"update_check", nullptr, update_check_task},
    {"update_download", nullptr, update_download_task},
    {"update_apply", nullptr, update_apply_task},
};

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    // Length first, then the bytes: no prefix match, trimming or case folding.
    if (command.name.size() == name.size() && command.name == name) return &command;
  }
  return nullptr;
}

void start_task(AppHandle& app, const Command& command, CommandCall call) {
  // The call is moved into the task and app is captured by reference, so the AppHandle must
  // outlive every spawned task.
  app.tasks().spawn([&app, name = command.name, body = command.task, call = std::move(call)]() mutable {
    // Argument reading runs on the task worker; a rejection there answers at once and never
    // reaches the blocking pool.
    CallResult<BlockingJob> job = guard_command(name, [&] { return body(app, call); });
    if (!job) {
      answer(call, std::unexpected(std::move(job).error()));
      return;
    }
    // The responder is kept apart from the call the job captures, so the failure callback can
    // reject with the text it is given even though it never sees the call.
    auto responder = call.responder;
    app.tasks().spawn_blocking([job = std::move(*job), call]() { answer(call, job()); },
                               [responder](std::string failure) { responder->reject(std::move(failure)); });
  });
}

// A sync command, once the calls before it have answered.
void run_sync(AppHandle& app, const Command& command, const CommandCall& call) {
  if (command.picker == nullptr) {
    answer(call, guard_command(command.name, [&] { return command.sync(app, call); }));
    return;
  }
  // The hold comes before the picker starts, and the release happens only inside done, so later
  // sync calls wait until this call has answered.
  app.sync_calls().hold();
  guard_command(command.name, [&] {
    // done copies call because it runs after run_sync has returned.
    command.picker(app, call, [&app, call](CallOutcome outcome) {
      answer(call, std::move(outcome));
      app.sync_calls().release();
    });
  });
}

}  // namespace

bool invoke_handler(AppHandle& app, CommandCall call) {
  const Command* command = find_command(call.name);
  if (command == nullptr) return false;
  if (!app.try_state()) {
    // Only a process that is ending after a restore at launch has no state; answer, don't crash.
    call.responder->reject("the shell is ending");
    return true;
  }
  if (command->task != nullptr) {
    start_task(app, *command, std::move(call));
  } else {
    // The call is moved into the queued closure because the sync run may happen after
    // invoke_handler returns.
    app.sync_calls().run([&app, command, call = std::move(call)] { run_sync(app, *command, call); });
  }
  return true;
}

}  // namespace tavex::app
