#pragma once
// The update check: the signed manifest from the feed, the replay guard, the saved state and the
// release choice. Runs on the task runtime's blocking pool; several checks may run at once, each
// taking "update state" twice (the guard with the save, then the choice) and nothing else.

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/error.hpp"
#include "core/base/json_record.hpp"
#include "core/update/candidate.hpp"
#include "core/update/updater.hpp"

namespace tavex::update {

inline constexpr std::string_view kManifestCopyName = "native-manifest.json";

struct UpdateCheck {
  std::optional<Candidate> candidate;
  bool in_place = false;
  // Null exactly when there is a candidate; else "dev", "feed_unavailable" or "newest".
  std::optional<std::string> reason;
};

// Whether the bundle can be replaced where it stands: its parent takes a file
// ".tavex-update-probe-{pid}" (created, then removed whatever happened) and the bundle itself
// passes the system's check for writing. False for a path without a parent or not a folder.
bool probe_writable(const std::filesystem::path& bundle);

UpdateCheck newest_status(bool in_place);

// The check in its order: the probe; "dev" without a request; "feed_unavailable" without feed
// settings or when the registry answers outside 200-299; both members; the signature before the
// manifest is read; the manifest's rules; the replay guard (signature "replayed native manifest:
// published {}, already accepted {}"); last_published saved (its failure ends the check) and the
// manifest copied; then the choice. Errors of the feed, signature and manifest are passed on.
Result<UpdateCheck> check(Updater& updater, const std::optional<std::string>& os_version);

// The check with the system's product version as the Updater reads it.
Result<UpdateCheck> run_check(Updater& updater);

// {"candidate": object or null, "in_place": bool, "reason": text or null}.
json::Ordered update_check_json(const UpdateCheck& answer);

}  // namespace tavex::update
