#pragma once
// The task commands that work on whole files: file_hash (the SHA-256 of a stored file) and adopt
// (a verified import from a granted folder into a storage location). Each reads its arguments
// and resolves its folders on a task worker, then hands back the blocking job, which reports
// progress with hash://progress or adopt://progress from the blocking pool.

#include "app/app_handle.hpp"
#include "platform/page_call.hpp"
#include "app/commands/dispatcher.hpp"

namespace tavex::app {

CallResult<BlockingJob> file_hash_task(AppHandle& app, const CommandCall& call);
CallResult<BlockingJob> adopt_task(AppHandle& app, const CommandCall& call);

}  // namespace tavex::app
