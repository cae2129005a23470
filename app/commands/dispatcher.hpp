#pragma once
// The command dispatcher: matches the page's command name byte for byte with the shell's
// commands, reads the arguments, runs the body and answers the call once.
// Called on the main thread; task commands answer later from the task runtime, and the commands
// that show the folder picker answer when it closes.

#include <functional>

#include "app/app_handle.hpp"
#include "platform/page_call.hpp"
#include "app/commands/command_reply.hpp"

namespace tavex::app {

// False when the name is none of the shell's commands: the web-view layer then rejects the call
// with its own text naming the command.
bool invoke_handler(AppHandle& app, CommandCall call);

// A task command's heavy part, run on the blocking pool; its outcome answers the call.
using BlockingJob = std::function<CallOutcome()>;

// How a sync command that waits for the folder picker answers: once, on the main thread. Until
// it has, later sync calls wait (see app/sync_calls.hpp).
using AnswerLater = std::function<void(CallOutcome)>;

}  // namespace tavex::app
