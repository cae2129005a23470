#pragma once
// The apply job: the verified update archive replaces the running bundle, the new version is
// launched under supervision, and this process then either exits (confirmed) or puts its own
// bundle back, records the failed version and tells the page with update://undone. Runs
// detached on the task runtime's blocking pool; it takes "update state" only around recording
// a failure, and blocks its thread for up to the supervision's limit.

#include <string_view>

#include "core/update/apply/supervision.hpp"
#include "core/update/candidate.hpp"
#include "core/update/updater.hpp"
#include "platform/host.hpp"

namespace tavex::update {

// update://undone {"version","reason"} to every web view; a failure to send is ignored.
void emit_undone(platform::Host& host, std::string_view version, std::string_view reason);

// The job in its order: window hidden; refused "not running from a bundle" and "the folder
// holding Tavex is not writable"; the file verified again; unpacked into "staging-{version}" in
// the updates folder; swapped in; the staging folder removed; the supervised relaunch, during
// which another process may be the application's instance. Confirmed: the file removed and the
// exit with 0 requested. Rolled back: the failure recorded under the candidate's version and
// manifest time and saved, the file removed, update://undone with the reason, the window shown
// and focused. Any error (the state's save too): update://undone with its display text and the
// window shown without focus; nothing recorded, the file and a staging folder left in place.
// `pending.file` must be present. `timing` is the supervision's.
void run_apply(platform::Host& host, Updater& updater, const PendingUpdate& pending,
               const apply::SupervisionTiming& timing = {});

}  // namespace tavex::update
