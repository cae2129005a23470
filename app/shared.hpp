#pragma once
// The shell's one managed state, built once by the setup step. Fields are set before it is
// registered and never reassigned; what changes lives behind the named locks inside.

#include <memory>

#include "core/core.hpp"

namespace tavex::app {

struct Shared {
  std::shared_ptr<Core> core;
  // True when the process was started with "--smoke".
  bool smoke = false;
};

}  // namespace tavex::app
