#pragma once
// The bodies that live beside the dispatcher: app_info, open_url and started.

#include "app/app_handle.hpp"
#include "platform/page_call.hpp"
#include "app/commands/command_reply.hpp"

namespace tavex::app {

CallOutcome app_info_command(AppHandle& app, const CommandCall& call);
CallOutcome open_url_command(AppHandle& app, const CommandCall& call);
CallOutcome started_command(AppHandle& app, const CommandCall& call);

}  // namespace tavex::app
