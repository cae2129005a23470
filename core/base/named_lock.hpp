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
}  // namespace lock_detail

template <class T>
class NamedLock {
 public:
  explicit NamedLock(std::string_view name, T value = T{}) : name_(name), value_(std::move(value)) {}
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  class Guard {
   public:
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > unwinding_at_entry_) owner_->poisoned_ = true;
    }

   private:
    friend class NamedLock;
    explicit Guard(NamedLock* owner) : owner_(owner), hold_(owner->mutex_) {
      if (owner_->poisoned_) lock_detail::poisoned(owner_->name_);
    }
    NamedLock* owner_;
    std::unique_lock<std::mutex> hold_;
    int unwinding_at_entry_ = std::uncaught_exceptions();
  };

  Guard lock() { return Guard(this); }

  template <class F>
  decltype(auto) with(F&& f) {
    Guard guard = lock();
    return std::forward<F>(f)(*guard);
  }

  std::string_view name() const { return name_; }

 private:
  std::string name_;
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

template <class T>
class NamedRwLock {
 public:
  explicit NamedRwLock(std::string_view name, T value = T{}) : name_(name), value_(std::move(value)) {}
  NamedRwLock(const NamedRwLock&) = delete;
  NamedRwLock& operator=(const NamedRwLock&) = delete;

  template <class Hold, class Ref>
  class Guard {
   public:
    Ref& operator*() const { return owner_->value_; }
    Ref* operator->() const { return &owner_->value_; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > unwinding_at_entry_) owner_->poisoned_ = true;
    }

   private:
    friend class NamedRwLock;
    explicit Guard(NamedRwLock* owner) : owner_(owner), hold_(owner->mutex_) {
      if (owner_->poisoned_) lock_detail::poisoned(owner_->name_);
    }
    NamedRwLock* owner_;
    Hold hold_;
    int unwinding_at_entry_ = std::uncaught_exceptions();
  };
  using ReadGuard = Guard<std::shared_lock<std::shared_mutex>, const T>;
  using WriteGuard = Guard<std::unique_lock<std::shared_mutex>, T>;

  ReadGuard read() { return ReadGuard(this); }
  WriteGuard write() { return WriteGuard(this); }

  std::string_view name() const { return name_; }

 private:
  std::string name_;
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_ = false;
  T value_;
};

}  // namespace tavex
