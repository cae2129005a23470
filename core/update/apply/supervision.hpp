#pragma once
// The supervised relaunch: the swapped-in new version is started as a child, and this process
// waits for its page to confirm the start through the start marker. Blocks its thread for up to
// the time limit; run on the blocking pool, never on the main thread.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/error.hpp"

namespace tavex::apply {

struct Confirmed {};
struct RolledBack {
  std::string reason;
};
// Confirmed: the new version runs and previous is gone. RolledBack: the old bundle is back in
// place. An Error: a step failed, the roll-back included.
using SupervisionOutcome = std::variant<Confirmed, RolledBack, Error>;

struct SupervisionTiming {
  std::chrono::milliseconds round{250};
  std::chrono::seconds limit{30};
};

// Removes the start marker, launches the bundle supervised and looks, every round, first for a
// marker equal byte for byte to the version, then whether the child has exited. A child that
// exits first, cannot be launched, or has not confirmed within the limit (measured on a monotonic
// clock from just after the launch; it is then killed with SIGKILL and waited for) is rolled
// back, with the reasons "the new version exited before it started", "the new version could not
// be launched: {}" and "the new version did not start within {} s".
SupervisionOutcome supervise_relaunch(const std::filesystem::path& data_folder, const std::filesystem::path& bundle,
                                      std::string_view version, const SupervisionTiming& timing = {});

}  // namespace tavex::apply
