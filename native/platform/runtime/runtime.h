// Async task runtime: one process-wide pool of worker threads (created on first use) that runs
// plain tasks and C++20 coroutines; asynchronous commands and hardware discovery run here.
// Work that must keep its timing whatever the workers do (the DMX traffic loop) gets a
// DedicatedThread instead. Everything in this header may be called from any thread; nothing
// blocks except a plain task's own body.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace pelmoran::runtime {

using Executor = asio::any_io_executor;
using Clock = std::chrono::steady_clock;

template <class T = void>
using Task = asio::awaitable<T, Executor>;

Executor executor();

// Runs fn on a worker. Nothing keeps a handle; an exception escaping fn ends that task only and
// is reported on stderr and in the log.
void spawn(std::function<void()> fn);
// Starts a coroutine on the pool, detached; an escaping exception is reported as for spawn(fn).
void spawn(Task<> task);

// Tasks spawned on one lane start in the order spawn() was called and never run side by side:
// the order is fixed on the caller's thread at the call, not by whichever worker is free first.
// A task that never suspends runs whole before the next starts; one that suspends lets the next
// one start, so a lock taken first thing is taken in order.
class Lane {
 public:
  Lane();
  void spawn(Task<> task);

 private:
  asio::strand<Executor> strand_;
};

// One thread of its own: coroutines spawned here run only on it, so work that occupies every
// worker cannot hold them back. A coroutine that awaits something of the pool's (an AsyncMutex)
// resumes here. The destructor waits for the spawned coroutines to end.
class DedicatedThread {
 public:
  DedicatedThread() : thread_(1) {}
  Executor executor() { return thread_.get_executor(); }
  // Detached; an escaping exception is reported on stderr.
  void spawn(Task<> task);

 private:
  asio::thread_pool thread_;
};

// Suspends the calling coroutine without holding a worker.
Task<> sleep_for(Clock::duration duration);

// When the ticks of a fixed-rate interval are due; plain time arithmetic, so any clock can drive
// it. The first tick is due at the first call and fixes the grid: the k-th tick is due at
// first + k * period. A late tick is due at once, but only one: the ticks missed beyond it are
// dropped and the next one falls on the grid again. After a stall the caller thus gets one tick
// at once and its old rhythm back, never a burst of made-up ticks.
class TickSchedule {
 public:
  explicit TickSchedule(Clock::duration period) : period_(period) {}
  // The instant the next tick is due; at or before `now` when it is due already.
  Clock::time_point next(Clock::time_point now);
  // Ticks dropped so far because they were missed.
  std::uint64_t dropped() const { return dropped_; }

 private:
  Clock::duration period_;
  std::optional<Clock::time_point> due_;
  std::uint64_t dropped_ = 0;
};

// Fixed-rate ticks on the executor's timer, by the TickSchedule policy.
// One coroutine uses an Interval at a time.
class Interval {
 public:
  Interval(Executor ex, Clock::duration period);
  Task<> tick();
  Clock::duration period() const { return period_; }
  std::uint64_t dropped() const { return schedule_.dropped(); }

 private:
  asio::steady_timer timer_;
  Clock::duration period_;
  TickSchedule schedule_;
};

// FIFO async mutex: waiters are resumed in the order they asked; waiting holds no worker.
class AsyncMutex {
 public:
  class Guard {
   public:
    explicit Guard(AsyncMutex* owner) : owner_(owner) {}
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (owner_ != nullptr) owner_->unlock();
    }

   private:
    AsyncMutex* owner_;
  };

  AsyncMutex();
  Task<Guard> lock();
  // Takes the lock only when it is free at once; never waits.
  std::optional<Guard> try_lock();

 private:
  void unlock();
  // A one-slot channel holding the token: receiving it is locking, sending it back unlocking.
  // (The signature carries a dummy value: Asio 1.22 cannot instantiate void(error_code) channels.)
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> token_;
};

}  // namespace pelmoran::runtime
