#pragma once
// The secret commands: secret_get, secret_set, secret_delete. Every store failure is io with the
// service's message; values never appear in an answer other than secret_get's.

#include "app/app_handle.hpp"
#include "platform/page_call.hpp"
#include "app/commands/command_reply.hpp"

namespace tavex::app {

CallOutcome secret_get_command(AppHandle& app, const CommandCall& call);
CallOutcome secret_set_command(AppHandle& app, const CommandCall& call);
CallOutcome secret_delete_command(AppHandle& app, const CommandCall& call);

}  // namespace tavex::app
