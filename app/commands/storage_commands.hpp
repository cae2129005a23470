#pragma once
// The storage location commands: storage_locations, storage_add, storage_forget, location_free.

#include "app/app_handle.hpp"
#include "app/commands/command_reply.hpp"
#include "app/commands/dispatcher.hpp"
#include "platform/page_call.hpp"

namespace tavex::app {

CallOutcome storage_locations_command(AppHandle& app, const CommandCall& call);
// Answers when the folder picker has closed.
void storage_add_command(AppHandle& app, const CommandCall& call, AnswerLater done);
CallOutcome storage_forget_command(AppHandle& app, const CommandCall& call);
CallOutcome location_free_command(AppHandle& app, const CommandCall& call);

}  // namespace tavex::app
