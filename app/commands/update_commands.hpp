#pragma once
// The task commands of the self-update that come before the apply: update_check (the check on
// the blocking pool, its candidate kept under "pending") and update_download (the candidate's
// verified update file, its path recorded beside the candidate). "pending" is held only to read
// or replace it, never while a job runs.

#include "app/app_handle.hpp"
#include "app/commands/dispatcher.hpp"
#include "platform/page_call.hpp"

namespace tavex::app {

CallResult<BlockingJob> update_check_task(AppHandle& app, const CommandCall& call);
CallResult<BlockingJob> update_download_task(AppHandle& app, const CommandCall& call);

}  // namespace tavex::app
