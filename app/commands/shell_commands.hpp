#pragma once
// The bodies that live beside the dispatcher: app_info, open_url and started.

#include "app/app_handle.hpp"
#include "app/commands/command_reply.hpp"
#include "app/commands/dispatcher.hpp"
#include "platform/page_call.hpp"

namespace tavex::app {

CallOutcome app_info_command(AppHandle& app, const CommandCall& call);
// Runs as a task: the launcher may run the browser in the foreground, so its exit, which the
// answer follows, may come much later and must hold up neither the window nor other calls.
CallResult<BlockingJob> open_url_task(AppHandle& app, const CommandCall& call);
CallOutcome started_command(AppHandle& app, const CommandCall& call);

}  // namespace tavex::app
