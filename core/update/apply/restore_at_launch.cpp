/*
 * Parses the supervisor id and tests a process's liveness with signal 0, then makes the start's
 * decision. With no previous folder, or with a marker naming the running version, the leftovers
 * are cleared. While a supervisor alive at start still lives, the decision is left to it.
 * Otherwise previous is rolled back and launched without supervision.
 */
#include "core/update/apply/restore_at_launch.hpp"

#include <signal.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/text/decimal.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"
#include "core/update/apply/bundle_launch.hpp"
#include "core/update/apply/bundle_swap.hpp"
#include "core/update/apply/start_marker.hpp"

namespace tavex::apply {

std::optional<int32_t> supervisor_id(std::optional<std::string_view> value) {
  if (!value || !utf8::is_valid(*value)) return std::nullopt;
  const std::optional<uint64_t> number = parse_decimal_u64(trim_white_space(*value));
  if (!number || *number > UINT32_MAX) return std::nullopt;
  // Values up to UINT32_MAX pass, and the cast wraps large ones: 4294967295 becomes -1, which
  // process_alive treats as never alive.
  return static_cast<int32_t>(static_cast<uint32_t>(*number));
}

bool process_alive(int32_t pid) {
  if (pid < 1) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  // EPERM means the process exists but this one may not signal it; any other errno, such as ESRCH,
  // counts as gone.
  return errno == EPERM;
}

RestoreEnd restore_at_launch(const RestoreInputs& inputs) {
  const std::optional<int32_t> supervisor = supervisor_id(inputs.supervisor_variable);
  // Liveness is sampled here, before the disk checks, and again at the decision; both must hold,
  // so a supervisor that ended in between does not hold up the roll-back.
  const bool alive_at_start = supervisor && process_alive(*supervisor);
  if (!inputs.bundle) return RestoreEnd::Continue;
  const std::filesystem::path& bundle = *inputs.bundle;
  std::error_code ignored;
  if (!std::filesystem::is_directory(sibling_path(bundle, "previous"), ignored)) {
    clear_leftovers(bundle);
    return RestoreEnd::Continue;
  }
  // A marker naming this build's version means its start was already confirmed, so the trial is
  // over; a missing or unreadable marker is nullopt and never equals it.
  if (read_start_marker(inputs.data_folder) == inputs.version) {
    clear_leftovers(bundle);
    return RestoreEnd::Continue;
  }
  if (alive_at_start && process_alive(*supervisor)) return RestoreEnd::Continue;
  if (Result<bool> restored = roll_back(bundle); !restored) {
    std::fputs(fmt::format("restore at launch: {}\n", restored.error().display()).c_str(), stderr);
    return RestoreEnd::Continue;
  }
  if (inputs.before_relaunch) inputs.before_relaunch();
  (void)launch_bundle(bundle, false);
  return RestoreEnd::Relaunched;
}

}  // namespace tavex::apply
