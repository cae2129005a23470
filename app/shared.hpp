#pragma once
// The shell's one managed state, built once by the setup step. Fields are set before it is
// registered and never reassigned; what changes lives behind the named locks inside.

#include <memory>

#include "core/base/named_lock.hpp"
#include "core/core.hpp"
#include "core/update/candidate.hpp"
#include "core/update/updater.hpp"

namespace tavex::app {

struct Shared {
  std::shared_ptr<Core> core;
  std::shared_ptr<Updater> updater;
  // The candidate of the last update check with one and, once update_download has finished,
  // its verified file; empty at start.
  NamedLock<std::optional<update::PendingUpdate>> pending{"pending"};
  // True when the process was started with "--smoke".
  bool smoke = false;
};

}  // namespace tavex::app
