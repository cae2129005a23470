/*
 * Implements app_info, open_url and started. app_info answers JSON text built from AppInfo.
 * open_url checks the URL on the calling side, then runs the host's launcher inside a blocking
 * job. started writes the start marker and, in smoke mode, ends the process right away.
 */
#include "app/commands/shell_commands.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "app/commands/command_args.hpp"
#include "core/base/child_process.hpp"
#include "core/update/apply/start_marker.hpp"

namespace tavex::app {

CallOutcome app_info_command(AppHandle& app, const CommandCall&) {
  TAVEX_CALL_TRY(std::string text, app_info_json(app.state().core->app_info));
  return Reply::json_text(std::move(text));
}

CallResult<BlockingJob> open_url_task(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(std::string url, CommandArgs(call).text("url"));
  if (!url.starts_with("https://")) return std::unexpected(refusal("only https URLs are opened"));
  // The launcher's command comes from the host, and the URL is appended as its last argument.
  std::vector<std::string> argv = app.host().url_launcher();
  argv.push_back(std::move(url));
  return BlockingJob([argv = std::move(argv)]() -> CallOutcome {
    auto status = run_to_exit(argv);
    // A launcher that cannot run answers with the run error. One that exits unsuccessfully answers
    // with its command line and exit description.
    if (!status) return std::unexpected(status.error().display());
    if (!status->success())
      return std::unexpected(fmt::format("Launcher {} failed with {}", command_line(argv), status->describe()));
    return Reply::null();
  });
}

CallOutcome started_command(AppHandle& app, const CommandCall&) {
  Shared& shared = app.state();
  const AppInfo& info = shared.core->app_info;
  // The marker is written before the smoke exit, so a smoke run records it too. A write failure
  // ends the call before the smoke path.
  TAVEX_CALL_CHECK(apply::write_start_marker(info.data_dir, info.version));
  if (shared.smoke) {
    std::fputs(fmt::format("smoke: the page loaded, app_info answered {}\n", info.version).c_str(), stdout);
    // Flushed before the immediate exit so the smoke line reaches stdout.
    std::fflush(stdout);
    app.host().request_exit_at_once(0);
  }
  return Reply::null();
}

}  // namespace tavex::app
