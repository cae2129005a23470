#pragma once
// The saved server commands: servers_list, server_save, server_select, server_remove.

#include "app/app_handle.hpp"
#include "platform/page_call.hpp"
#include "app/commands/command_reply.hpp"

namespace tavex::app {

CallOutcome servers_list_command(AppHandle& app, const CommandCall& call);
CallOutcome server_save_command(AppHandle& app, const CommandCall& call);
CallOutcome server_select_command(AppHandle& app, const CommandCall& call);
CallOutcome server_remove_command(AppHandle& app, const CommandCall& call);

}  // namespace tavex::app
