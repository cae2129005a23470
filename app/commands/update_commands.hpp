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
// Takes the downloaded update out of "pending" and starts the apply job detached on the blocking
// pool; answers null at once. Refused "refused: the update is not downloaded" (a candidate
// without a file is dropped) and "refused: downloads are running" (the update is put back).
CallResult<BlockingJob> update_apply_task(AppHandle& app, const CommandCall& call);

}  // namespace tavex::app
