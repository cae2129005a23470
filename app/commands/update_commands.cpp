/*
 * Implements the self-update task commands around Shared's pending slot, which holds the last
 * checked candidate and, once downloaded, its file path. A check replaces the slot from its job. A
 * download copies the candidate out before its job runs and writes it back with the file
 * afterwards. An apply takes the slot out and starts the apply detached. Each job holds Shared
 * through a shared_ptr, keeping it alive while the job runs.
 */
#include "app/commands/update_commands.hpp"

#include "core/update/apply/update_apply.hpp"
#include "core/update/update_check.hpp"
#include "core/update/update_download.hpp"

namespace tavex::app {

CallResult<BlockingJob> update_check_task(AppHandle& app, const CommandCall&) {
  std::shared_ptr<Shared> shared = app.try_state();
  return BlockingJob([shared = std::move(shared)]() -> CallOutcome {
    TAVEX_CALL_TRY(const update::UpdateCheck answer, update::run_check(*shared->updater));
    {
      // A check always forgets an earlier download; one without a candidate leaves nothing.
      auto pending = shared->pending.lock();
      if (answer.candidate) {
        *pending = update::PendingUpdate{update::clone_candidate(*answer.candidate), std::nullopt};
      } else {
        pending->reset();
      }
    }
    return json_reply(update::update_check_json(answer));
  });
}

CallResult<BlockingJob> update_download_task(AppHandle& app, const CommandCall&) {
  std::shared_ptr<Shared> shared = app.try_state();
  // The candidate is cloned under the lock and the lock is released, so the slot is not held while
  // the download runs.
  std::optional<update::Candidate> candidate = shared->pending.with([](const std::optional<update::PendingUpdate>& pending) {
    return pending ? std::optional(update::clone_candidate(pending->candidate)) : std::nullopt;
  });
  if (!candidate) return std::unexpected(refusal("no update was checked"));
  // The host is captured by reference, so it must outlive the download job.
  return BlockingJob([shared = std::move(shared), candidate = std::move(*candidate), &host = app.host()]() -> CallOutcome {
    TAVEX_CALL_TRY(std::filesystem::path file, update::run_download(candidate, *shared->updater, host));
    // Whatever a check stored meanwhile, the downloaded candidate is what the file belongs to.
    *shared->pending.lock() = update::PendingUpdate{update::clone_candidate(candidate), std::move(file)};
    return Reply::null();
  });
}

CallResult<BlockingJob> update_apply_task(AppHandle& app, const CommandCall&) {
  std::shared_ptr<Shared> shared = app.try_state();
  // Taking the entry out empties the slot at once, so a second apply in the meantime finds nothing
  // and is refused.
  std::optional<update::PendingUpdate> taken = std::exchange(*shared->pending.lock(), std::nullopt);
  if (!taken || !taken->file) return std::unexpected(refusal("the update is not downloaded"));
  // While any download runs, the taken entry is put back unchanged, so the apply can be asked for
  // again later.
  if (shared->core->downloads->running_count() != 0) {
    *shared->pending.lock() = std::move(*taken);
    return std::unexpected(refusal("downloads are running"));
  }
  // The job only spawns the apply and answers null. The spawned work holds its own copies of
  // shared and pending, and its error callback discards the message.
  return BlockingJob([shared = std::move(shared), pending = std::move(*taken), &app]() -> CallOutcome {
    // Nothing waits for the apply: its outcome is the process's exit or update://undone.
    app.tasks().spawn_blocking([shared, pending, &host = app.host()] { update::run_apply(host, *shared->updater, pending); },
                               [](std::string) {});
    return Reply::null();
  });
}

}  // namespace tavex::app
