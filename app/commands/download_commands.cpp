#include "app/commands/download_commands.hpp"

#include "app/commands/command_args.hpp"
#include "core/core.hpp"
#include "core/download/download.hpp"

namespace tavex::app {
namespace {

const std::shared_ptr<DownloadManager>& engine(AppHandle& app) { return app.state().core->downloads; }

}  // namespace

CallOutcome download_start_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(const DownloadJob job, CommandArgs(call).record("job", download::parse_job));
  TAVEX_CALL_CHECK(download::start(engine(app), job));
  return Reply::null();
}

CallOutcome download_pause_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(const std::string key, CommandArgs(call).text("key"));
  download::pause(*engine(app), key);
  return Reply::null();
}

CallOutcome download_cancel_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(const std::string key, CommandArgs(call).text("key"));
  TAVEX_CALL_CHECK(download::cancel(*engine(app), key));
  return Reply::null();
}

CallOutcome download_resume_all_command(AppHandle& app, const CommandCall&) {
  return json_reply(download::jobs_json(download::saved_jobs(*engine(app))));
}

}  // namespace tavex::app
