/*
 * Picks the eligible release with the greatest version from a manifest and turns it into a
 * Candidate. eligible_entry applies each rule in turn and returns the release's platform entry.
 * choose_release keeps that entry beside the best release, so the Candidate can take min_os,
 * install and update from it. A failed entry must match both the release's version and the
 * manifest's own published time.
 */
#include "core/update/release_choice.hpp"

#include <algorithm>

#include "core/update/release/version.hpp"

namespace tavex::update {
namespace {

bool channel_allowed(std::string_view release_channel, std::string_view shell_channel) {
  // A stable shell sees only stable releases, and any other release channel name is never
  // eligible.
  return release_channel == "stable" || (release_channel == "beta" && shell_channel == "beta");
}

// The platform entry of an eligible release, or nullptr.
const manifest::Platform* eligible_entry(const manifest::Release& release, const manifest::Manifest& manifest,
                                         const AppInfo& app, const std::optional<std::string>& os_version,
                                         const std::vector<Failed>& failed) {
  if (!channel_allowed(release.channel, app.channel)) return nullptr;
  const auto entry = release.platforms.find(app.platform);
  if (entry == release.platforms.end()) return nullptr;
  const manifest::Platform& platform = entry->second;
  // choose_release later dereferences update without checking it, so skipping entries without an
  // update asset here is what makes that dereference hold.
  if (!platform.update) return nullptr;
  // Equal versions are not above the running release: running "1.2.0" skips a release "v1.2",
  // since missing pieces count 0.
  if (compare_versions(release.version, app.release) <= 0) return nullptr;
  // An unknown OS version lets min_os pass.
  if (os_version && platform.min_os && compare_versions(*os_version, *platform.min_os) < 0) return nullptr;
  if (release.min_from_version && compare_versions(app.release, *release.min_from_version) < 0) return nullptr;
  const bool failed_here = std::ranges::any_of(failed, [&](const Failed& entry) {
    // A failure recorded under an older manifest with the same version does not exclude the
    // release here.
    return entry.version == release.version && entry.published == manifest.published;
  });
  return failed_here ? nullptr : &platform;
}

}  // namespace

std::optional<Candidate> choose_release(const manifest::Manifest& manifest, const AppInfo& app,
                                        const std::optional<std::string>& os_version,
                                        const std::vector<Failed>& failed) {
  if (app.dev) return std::nullopt;
  const manifest::Release* best = nullptr;
  const manifest::Platform* best_entry = nullptr;
  for (const manifest::Release& release : manifest.releases) {
    const manifest::Platform* entry = eligible_entry(release, manifest, app, os_version, failed);
    if (entry == nullptr) continue;
    if (best == nullptr || compare_versions(release.version, best->version) > 0) {
      best = &release;
      best_entry = entry;
    }
  }
  if (best == nullptr) return std::nullopt;
  return Candidate{best->version, best->channel,   best->published,    best_entry->min_os,
                   best_entry->install, *best_entry->update, manifest.published};
}

}  // namespace tavex::update
