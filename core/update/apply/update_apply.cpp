/*
 * Runs the apply job. swap_in_update checks the bundle and its folder, verifies the downloaded
 * file, unpacks it into a staging folder named by version and swaps it in. run_apply then gives up
 * the instance, supervises the relaunch and branches on the outcome. Confirmed ends the process
 * through request_exit. A roll-back records the failure in the shared state under its lock and
 * reports through emit_undone. An error reports through the same event without recording anything.
 * The window is hidden throughout and shown again on every path that does not exit.
 */
#include "core/update/apply/update_apply.hpp"

#include <fmt/format.h>

#include <system_error>

#include "core/base/json_record.hpp"
#include "core/files/remove_tree.hpp"
#include "core/update/apply/archive_unpack.hpp"
#include "core/update/apply/bundle_swap.hpp"
#include "core/update/update_check.hpp"
#include "core/update/update_state.hpp"
#include "core/update/verify_file.hpp"

namespace tavex::update {
namespace {

// The steps up to the swap; the staging folder stays after a failure of the unpacking or swap.
Result<std::filesystem::path> swap_in_update(Updater& updater, const PendingUpdate& pending) {
  if (!updater.bundle) return fail(Error::refused("not running from a bundle"));
  const std::filesystem::path& bundle = *updater.bundle;
  // Both refusals come before verification and unpacking, so a refused apply leaves nothing
  // written.
  if (!probe_writable(bundle)) return fail(Error::refused("the folder holding Tavex is not writable"));
  const manifest::Asset& asset = pending.candidate.update;
  TAVEX_CHECK(apply::verify_file(*pending.file, asset.size, asset.sha256));
  // Version 1.4.0 gives updates_folder/staging-1.4.0; unpack_archive replaces that folder, so a
  // staging folder left by an earlier failed try is not reused as it is.
  const std::filesystem::path staging = updater.updates_folder / fmt::format("staging-{}", pending.candidate.version);
  TAVEX_TRY(const std::filesystem::path new_bundle, apply::unpack_archive(*pending.file, staging));
  TAVEX_CHECK(apply::swap_in(bundle, new_bundle));
  // The new version is in place: a staging folder that stays costs only its disk space.
  (void)remove_tree(staging);
  return bundle;
}

Result<void> record_failed_start(Updater& updater, const Candidate& candidate) {
  // The lambda runs inside state.with, so recording and saving happen together under the state's
  // lock, and the save's result is the answer.
  return updater.state.with([&](State& state) {
    record_failure(state, candidate.version, candidate.manifest_published);
    return save_state(state, updater.app_info.data_dir);
  });
}

void remove_file(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace

void emit_undone(platform::Host& host, std::string_view version, std::string_view reason) {
  json::Ordered payload = json::Ordered::object();
  payload["version"] = version;
  payload["reason"] = reason;
  if (auto text = json::dump_compact(payload)) host.emit("update://undone", std::move(*text));
}

void run_apply(platform::Host& host, Updater& updater, const PendingUpdate& pending,
               const apply::SupervisionTiming& timing) {
  const Candidate& candidate = pending.candidate;
  host.hide_window();
  const auto error_outcome = [&](const Error& error) {
    emit_undone(host, candidate.version, error.display());
    host.show_window();
  };
  Result<std::filesystem::path> bundle = swap_in_update(updater, pending);
  // This returns before release_instance, so on a refusal or an error this process stays the
  // application's instance.
  if (!bundle) return error_outcome(bundle.error());

  // The instance is released so that the child can take it; it is claimed back below on every
  // outcome except Confirmed.
  host.release_instance();
  apply::SupervisionOutcome outcome =
      apply::supervise_relaunch(updater.app_info.data_dir, *bundle, candidate.version, timing);
  if (std::holds_alternative<apply::Confirmed>(outcome)) {
    remove_file(*pending.file);
    host.request_exit(0);
    return;
  }
  host.claim_instance();
  // An Error from supervision, the roll-back's included, records nothing and leaves the file in
  // place.
  if (const Error* error = std::get_if<Error>(&outcome)) return error_outcome(*error);
  // A failed save is reported as an error, and the file then stays.
  if (Result<void> saved = record_failed_start(updater, candidate); !saved) return error_outcome(saved.error());
  remove_file(*pending.file);
  // Only RolledBack remains here, since Confirmed and Error have already returned.
  emit_undone(host, candidate.version, std::get<apply::RolledBack>(outcome).reason);
  host.show_window();
  host.focus_window();
}

}  // namespace tavex::update
