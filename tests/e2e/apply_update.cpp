// The old version's side of an update apply, from the unpacking on, in a process that a test
// can stop and kill at any point: the update archive unpacked into "staging-{version}" of the
// updates folder, swapped in for the bundle, the staging folder removed, then the supervised
// relaunch with its real timing. Used by crash_table.py as the supervising process.
//
//   tavex_e2e_apply_update <bundle> <archive> <updates folder> <data folder> <version>
//
// Prints "swapped" once the new bundle is in place and then the outcome: "confirmed",
// "rolled back: {reason}" or "error: {text}". After a confirmation it stays until it is killed,
// which is the moment just before the application would remove the update file and exit.

#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <variant>

#include "core/base/child_process.hpp"
#include "core/update/apply/archive_unpack.hpp"
#include "core/update/apply/bundle_swap.hpp"
#include "core/update/apply/supervision.hpp"

namespace {

void say(const std::string& line) {
  std::fputs(fmt::format("{}\n", line).c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  namespace apply = tavex::apply;
  tavex::keep_start_environment();
  if (argc != 6) {
    std::fputs("usage: tavex_e2e_apply_update BUNDLE ARCHIVE UPDATES_FOLDER DATA_FOLDER VERSION\n", stderr);
    return 2;
  }
  const std::filesystem::path bundle = argv[1], archive = argv[2], updates = argv[3], data = argv[4];
  const std::string version = argv[5];
  const std::filesystem::path staging = updates / fmt::format("staging-{}", version);
  const tavex::Result<std::filesystem::path> unpacked = apply::unpack_archive(archive, staging);
  if (!unpacked) {
    say(fmt::format("error: {}", unpacked.error().display()));
    return 1;
  }
  if (const tavex::Result<void> swapped = apply::swap_in(bundle, *unpacked); !swapped) {
    say(fmt::format("error: {}", swapped.error().display()));
    return 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(staging, ignored);
  say("swapped");

  const apply::SupervisionOutcome outcome = apply::supervise_relaunch(data, bundle, version);
  if (const auto* rolled_back = std::get_if<apply::RolledBack>(&outcome)) {
    say(fmt::format("rolled back: {}", rolled_back->reason));
    return 0;
  }
  if (const auto* error = std::get_if<tavex::Error>(&outcome)) {
    say(fmt::format("error: {}", error->display()));
    return 1;
  }
  say("confirmed");
  for (;;) ::pause();
}
