/*
 * Declares the download bodies the dispatcher table points at; each has the sync signature and
 * answers through its returned outcome.
 */
#pragma once
// The download commands: download_start, download_pause, download_cancel, download_resume_all.

#include "app/app_handle.hpp"
#include "platform/page_call.hpp"
#include "app/commands/command_reply.hpp"

namespace tavex::app {

CallOutcome download_start_command(AppHandle& app, const CommandCall& call);
CallOutcome download_pause_command(AppHandle& app, const CommandCall& call);
CallOutcome download_cancel_command(AppHandle& app, const CommandCall& call);
CallOutcome download_resume_all_command(AppHandle& app, const CommandCall& call);

}  // namespace tavex::app
