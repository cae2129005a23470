#pragma once
// The granted-folder commands: pick_folder, folder_forget and the six file commands files_stat,
// files_list, files_read, files_write, files_rename, files_remove. Main thread.

#include "app/app_handle.hpp"
#include "app/commands/command_reply.hpp"
#include "app/commands/dispatcher.hpp"
#include "platform/page_call.hpp"

namespace tavex::app {

// Answers when the folder picker has closed.
void pick_folder_command(AppHandle& app, const CommandCall& call, AnswerLater done);
CallOutcome folder_forget_command(AppHandle& app, const CommandCall& call);
CallOutcome files_stat_command(AppHandle& app, const CommandCall& call);
CallOutcome files_list_command(AppHandle& app, const CommandCall& call);
CallOutcome files_read_command(AppHandle& app, const CommandCall& call);
CallOutcome files_write_command(AppHandle& app, const CommandCall& call);
CallOutcome files_rename_command(AppHandle& app, const CommandCall& call);
CallOutcome files_remove_command(AppHandle& app, const CommandCall& call);

}  // namespace tavex::app
