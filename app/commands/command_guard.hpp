#pragma once
// The boundary between a command body and the framework: an exception that escapes a body is a
// fault of the shell, and it ends the process on the fatal path (exit code 101) with a message
// that names the command, instead of unwinding through the event loop or a task worker.

#include <fmt/format.h>

#include <exception>
#include <string_view>
#include <utility>

#include "core/base/fatal.hpp"

namespace tavex::app {

template <class Body>
auto guard_command(std::string_view command, Body&& body) -> decltype(std::forward<Body>(body)()) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    fatal(fmt::format("command {} ended by an exception: {}", command, e.what()));
  } catch (...) {
    fatal(fmt::format("command {} ended by an exception", command));
  }
}

}  // namespace tavex::app
