/*
 * Finds the start-test switch in the arguments and runs a detached watchdog that, after a fixed
 * wait, reports the missing start and ends the process with code 1.
 */
#include "app/smoke_mode.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tavex::app {
namespace {

constexpr int kWatchdogSeconds = 60;

[[noreturn]] void smoke_watchdog() {
  std::this_thread::sleep_for(std::chrono::seconds(kWatchdogSeconds));
  std::fputs(fmt::format("smoke: the page did not report its start within {} s\n", kWatchdogSeconds).c_str(), stderr);
  std::fflush(stderr);
  std::fflush(stdout);
  // _Exit skips exit handlers and static destructors, so both streams are flushed by hand first.
  std::_Exit(1);
}

}  // namespace

bool smoke_switch(std::span<char* const> args) {
  // A null entry is skipped rather than compared.
  for (const char* arg : args)
    if (arg != nullptr && std::strcmp(arg, "--smoke") == 0) return true;
  return false;
}

void start_smoke_watchdog() { std::thread(smoke_watchdog).detach(); }

}  // namespace tavex::app
