/*
 * Checks that NamedLock serialises access to its value across threads. It also checks that
 * NamedLock and NamedRwLock become poisoned when a holder unwinds through an exception. The next
 * acquisition then ends the process with exit code 101 and a message that starts with the lock's
 * name.
 */
#include "core/base/named_lock.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace tavex {
namespace {

TEST(NamedLockTest, GuardsItsData) {
  NamedLock<int> counter("jobs", 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Four threads each add 10000, so the total must be exactly 40000, and any lost update would
      // show.
      for (int i = 0; i < 10000; ++i) counter.with([](int& n) { ++n; });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(*counter.lock(), 40000);
}

TEST(NamedLockDeathTest, HolderThatUnwindsPoisonsTheLock) {
  EXPECT_EXIT(
      {
        NamedLock<int> locations("locations", 0);
        try {
          locations.with([](int&) -> void { throw std::runtime_error("cut short"); });
        } catch (const std::runtime_error&) {
        }
        locations.lock();
      },
      testing::ExitedWithCode(101), "^locations: ");
}

TEST(NamedLockDeathTest, ReadWriteLockPoisonsFromAReader) {
  EXPECT_EXIT(
      {
        NamedRwLock<int> origins("origins", 0);
        try {
          // The read guard is destroyed while unwinding, and that alone poisons the lock, though
          // only a reader held it.
          auto reader = origins.read();
          throw std::runtime_error("cut short");
        } catch (const std::runtime_error&) {
        }
        origins.write();
      },
      testing::ExitedWithCode(101), "^origins: ");
}

}  // namespace
}  // namespace tavex
