#pragma once
// The restore at launch: at every start, before the shell's own state is read, the bundle's
// siblings tell whether an earlier apply was left unfinished. The start then clears the
// leftovers, leaves the decision to a supervising process that still lives, or puts the old
// bundle back and starts that instead of itself. Main thread, once, inside the setup step.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tavex::apply {

// The supervisor variable's value: Unicode white space trimmed, then an optional single "+" and
// one or more ASCII digits with a value that fits 32 bits unsigned, taken as a signed 32-bit id.
// nullopt for a missing or non-UTF-8 value and anything else.
std::optional<int32_t> supervisor_id(std::optional<std::string_view> value);

// Whether a process with this id exists: signal 0 is delivered, or refused with EPERM (it
// belongs to someone else). Ids below 1 are never alive.
bool process_alive(int32_t pid);

enum class RestoreEnd {
  // The start goes on from the bundle in place.
  Continue,
  // The previous version was put back and launched without supervision: the start ends here
  // with the exit code 0, before any state of the shell is read or a window shown.
  Relaunched,
};

struct RestoreInputs {
  std::optional<std::filesystem::path> bundle;
  std::filesystem::path data_folder;
  // The running build's own version text.
  std::string_view version;
  // The supervisor variable's value, nullopt when it is not set.
  std::optional<std::string_view> supervisor_variable;
  // Run just before the restored bundle is launched, so that it can become the application's
  // instance rather than hand over to this ending one.
  std::function<void()> before_relaunch;
};

// The restore's decision and its deeds. A roll-back that fails is written to the standard error
// stream as "restore at launch: {}" and the start goes on; a failed launch is ignored.
RestoreEnd restore_at_launch(const RestoreInputs& inputs);

}  // namespace tavex::apply
