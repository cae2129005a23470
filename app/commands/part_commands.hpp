/*
 * Declares the stored-file command handlers, each taking the app handle and the page call and
 * returning its outcome directly rather than as a blocking job.
 */
#pragma once
// The stored-file commands: part_write, part_read, part_remove, file_len, file_url.

#include "app/app_handle.hpp"
#include "platform/page_call.hpp"
#include "app/commands/command_reply.hpp"

namespace tavex::app {

CallOutcome part_write_command(AppHandle& app, const CommandCall& call);
CallOutcome part_read_command(AppHandle& app, const CommandCall& call);
CallOutcome part_remove_command(AppHandle& app, const CommandCall& call);
CallOutcome file_len_command(AppHandle& app, const CommandCall& call);
CallOutcome file_url_command(AppHandle& app, const CommandCall& call);

}  // namespace tavex::app
