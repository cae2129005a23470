#pragma once
// Named locks: each mutable shared table lives inside one, so it cannot be reached unlocked.
// A holder that unwinds while holding the lock poisons it; every later take is fatal with a
// message that begins with the lock's name. All members may be called from any thread.

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/fatal.hpp"

namespace tavex {

namespace lock_detail {
[[noreturn]] inline void poisoned(std::string_view name) {
  fatal(std::string(name) + ": poisoned lock: another task failed inside");
}

// The hold of a named lock and the way to its value while it is held: `Hold` takes the mutex,
// `Ref` is the value as the holder may see it. A take of a poisoned lock is fatal; a holder that
// unwinds poisons it. The flag is atomic: the readers of a read-write lock hold it together.
template <class Hold, class Ref>
class Guard {
 public:
  template <class Mutex>
  Guard(Mutex& mutex, Ref& value, std::atomic<bool>& poisoned_flag, std::string_view name)
      : value_(&value), poisoned_(&poisoned_flag), hold_(mutex) {
    if (*poisoned_) poisoned(name);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() {
    if (std::uncaught_exceptions() > unwinding_at_entry_) *poisoned_ = true;
  }

  Ref& operator*() const { return *value_; }
  Ref* operator->() const { return value_; }

 private:
  Ref* value_;
  std::atomic<bool>* poisoned_;
  Hold hold_;
  int unwinding_at_entry_ = std::uncaught_exceptions();
};
}  // namespace lock_detail

template <class T>
class NamedLock {
 public:
  explicit NamedLock(std::string_view name, T value = T{}) : name_(name), value_(std::move(value)) {}
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  using Guard = lock_detail::Guard<std::unique_lock<std::mutex>, T>;

  Guard lock() { return Guard(mutex_, value_, poisoned_, name_); }

  template <class F>
  decltype(auto) with(F&& f) {
    Guard guard = lock();
    return std::forward<F>(f)(*guard);
  }

  std::string_view name() const { return name_; }

 private:
  std::string name_;
  std::mutex mutex_;
  std::atomic<bool> poisoned_ = false;
  T value_;
};

template <class T>
class NamedRwLock {
 public:
  explicit NamedRwLock(std::string_view name, T value = T{}) : name_(name), value_(std::move(value)) {}
  NamedRwLock(const NamedRwLock&) = delete;
  NamedRwLock& operator=(const NamedRwLock&) = delete;

  using ReadGuard = lock_detail::Guard<std::shared_lock<std::shared_mutex>, const T>;
  using WriteGuard = lock_detail::Guard<std::unique_lock<std::shared_mutex>, T>;

  ReadGuard read() { return ReadGuard(mutex_, value_, poisoned_, name_); }
  WriteGuard write() { return WriteGuard(mutex_, value_, poisoned_, name_); }

  std::string_view name() const { return name_; }

 private:
  std::string name_;
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_ = false;
  T value_;
};

}  // namespace tavex
