#pragma once
// The fatal path: a programming fault or a broken invariant that no caller can recover from.

#include <string_view>

namespace tavex {

// Writes the message and a line break to the standard error stream and ends the process at once
// with exit code 101. Safe to call from any thread.
[[noreturn]] void fatal(std::string_view message);

}  // namespace tavex
