#pragma once
// The choice of the best release a manifest offers this shell. A pure function.

#include <optional>
#include <string>
#include <vector>

#include "core/shell/app_info.hpp"
#include "core/update/candidate.hpp"
#include "core/update/release/manifest.hpp"
#include "core/update/update_state.hpp"

namespace tavex::update {

// None for a development build. Otherwise, of the releases in manifest order that are eligible
// — channel "stable" (or "beta" for a beta shell), an entry under the shell's platform key with
// an update asset, a version above the running release, min_os met when the OS version is
// known, min_from_version met, and not failed in this very manifest — the one with the greatest
// version; of equal versions the first listed.
std::optional<Candidate> choose_release(const manifest::Manifest& manifest, const AppInfo& app,
                                        const std::optional<std::string>& os_version,
                                        const std::vector<Failed>& failed);

}  // namespace tavex::update
