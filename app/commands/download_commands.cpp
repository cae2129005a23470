/*
 * Four sync command bodies that read their arguments and forward them to the core download
 * manager. Three answer null, and download_resume_all answers with the saved jobs as JSON. All of
 * them reach the manager through the managed state.
 */
#include "app/commands/download_commands.hpp"

#include "app/commands/command_args.hpp"
#include "core/core.hpp"
#include "core/download/download.hpp"

namespace tavex::app {
namespace {

DownloadManager& engine(AppHandle& app) { return *app.state().core->downloads; }

}  // namespace

CallOutcome download_start_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(const DownloadJob job, CommandArgs(call).record("job", download::parse_job));
  TAVEX_CALL_CHECK(engine(app).start(job));
  return Reply::null();
}

CallOutcome download_pause_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(const std::string key, CommandArgs(call).text("key"));
  // The result of pause is not checked, so this call answers null whatever the pause does.
  engine(app).pause(key);
  return Reply::null();
}

CallOutcome download_cancel_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(const std::string key, CommandArgs(call).text("key"));
  TAVEX_CALL_CHECK(engine(app).cancel(key));
  return Reply::null();
}

CallOutcome download_resume_all_command(AppHandle& app, const CommandCall&) {
  return json_reply(download::jobs_json(engine(app).saved_jobs()));
}

}  // namespace tavex::app
