// Locks that remember a failed holder. When code holding the lock leaves by an exception, the
// lock is marked poisoned for good and every later attempt answers "Mutex poisoned" instead of
// handing out state that may be half-changed. Any thread.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "platform/core/result.h"

namespace pelmoran::sync {

inline constexpr const char* kMutexPoisoned = "Mutex poisoned";

namespace detail {
// Marks the owner poisoned when its scope is left by an exception thrown inside it.
class PoisonOnUnwind {
 public:
  explicit PoisonOnUnwind(bool* poisoned) : poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
  PoisonOnUnwind(PoisonOnUnwind&& other) noexcept
      : poisoned_(std::exchange(other.poisoned_, nullptr)), exceptions_(other.exceptions_) {}
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(PoisonOnUnwind&&) = delete;
  ~PoisonOnUnwind() {
    if (poisoned_ != nullptr && std::uncaught_exceptions() > exceptions_) *poisoned_ = true;
  }

 private:
  bool* poisoned_;
  int exceptions_;
};
}  // namespace detail

// A value behind a mutex. lock() waits; the guard gives access to the value.
template <class T>
class PoisonableMutex {
 public:
  class Guard {
   public:
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex* owner) : owner_(owner), lock_(owner->mutex_), poison_(&owner->poisoned_) {}
    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    detail::PoisonOnUnwind poison_;  // destroyed before the lock is released
  };

  PoisonableMutex() = default;
  explicit PoisonableMutex(T value) : value_(std::move(value)) {}

  Result<Guard> lock() {
    Guard guard(this);
    if (poisoned_) return make_error(kMutexPoisoned);
    return guard;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // only read and written under mutex_
  T value_{};
};

// A value behind a reader-writer lock, with a read attempt that never waits (for the audio thread).
template <class T>
class PoisonableRwLock {
 public:
  class ReadGuard {
   public:
    const T& operator*() const { return owner_->value_; }
    const T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonableRwLock;
    ReadGuard(const PoisonableRwLock* owner, std::shared_lock<std::shared_mutex> lock)
        : owner_(owner), lock_(std::move(lock)) {}
    const PoisonableRwLock* owner_;
    std::shared_lock<std::shared_mutex> lock_;
  };

  class WriteGuard {
   public:
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class PoisonableRwLock;
    explicit WriteGuard(PoisonableRwLock* owner) : owner_(owner), lock_(owner->mutex_), poison_(&owner->poisoned_) {}
    PoisonableRwLock* owner_;
    std::unique_lock<std::shared_mutex> lock_;
    detail::PoisonOnUnwind poison_;
  };

  PoisonableRwLock() = default;
  explicit PoisonableRwLock(T value) : value_(std::move(value)) {}

  Result<WriteGuard> write() {
    WriteGuard guard(this);
    if (poisoned_) return make_error(kMutexPoisoned);
    return guard;
  }

  Result<ReadGuard> read() const {
    std::shared_lock lock(mutex_);
    if (poisoned_) return make_error(kMutexPoisoned);
    return ReadGuard(this, std::move(lock));
  }

  // Never waits: nullopt when a writer holds the lock or it is poisoned.
  std::optional<ReadGuard> try_read() const {
    std::shared_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || poisoned_) return std::nullopt;
    return ReadGuard(this, std::move(lock));
  }

 private:
  mutable std::shared_mutex mutex_;
  bool poisoned_ = false;  // written under the exclusive lock, read under either
  T value_{};
};

}  // namespace pelmoran::sync
