/*
 * Starts the swapped-in bundle under supervision and polls, once per round, for the start marker
 * and then for the child's exit, until the limit. Every failing path goes through rolled_back,
 * which turns roll_back's answer into RolledBack with its reason, or into roll_back's Error.
 */
#include "core/update/apply/supervision.hpp"

#include <fmt/format.h>

#include <thread>

#include "core/files/remove_tree.hpp"
#include "core/update/apply/bundle_launch.hpp"
#include "core/update/apply/bundle_swap.hpp"
#include "core/update/apply/start_marker.hpp"

namespace tavex::apply {
namespace {

SupervisionOutcome rolled_back(const std::filesystem::path& bundle, std::string reason) {
  Result<bool> restored = roll_back(bundle);
  // A false answer, with no previous to put back, still gives RolledBack.
  if (!restored) return restored.error();
  return RolledBack{std::move(reason)};
}

}  // namespace

SupervisionOutcome supervise_relaunch(const std::filesystem::path& data_folder, const std::filesystem::path& bundle,
                                      std::string_view version, const SupervisionTiming& timing) {
  // A marker left from an earlier run that names the same version could otherwise confirm this
  // launch at once.
  remove_start_marker(data_folder);
  Result<LaunchedChild> child = launch_bundle(bundle, true);
  if (!child)
    return rolled_back(bundle, fmt::format("the new version could not be launched: {}", child.error().display()));
  const auto launched = std::chrono::steady_clock::now();
  for (;;) {
    // The marker is checked before the exit, so a child that writes it and then exits within one
    // round still counts as confirmed.
    if (read_start_marker(data_folder) == version) {
      // The new version runs: a previous that stays is cleared at its next start.
      (void)remove_tree(sibling_path(bundle, "previous"));
      return Confirmed{};
    }
    Result<bool> exited = child->exited();
    // A failure to ask about the child ends the loop as an exit would, with the "exited before it
    // started" reason.
    if (!exited || *exited) break;
    // With the defaults of 250 ms and 30 s this allows about 120 rounds before the kill.
    if (std::chrono::steady_clock::now() - launched >= timing.limit) {
      child->kill_and_wait();
      return rolled_back(bundle, fmt::format("the new version did not start within {} s", timing.limit.count()));
    }
    std::this_thread::sleep_for(timing.round);
  }
  return rolled_back(bundle, "the new version exited before it started");
}

}  // namespace tavex::apply
