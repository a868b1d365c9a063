// BlockingPool: a fixed number of threads of its own for long blocking work (decoding a sound
// file), so that such work never occupies the runtime's workers. `run` may be called from any
// coroutine of the runtime: the job waits its turn in the pool's FIFO queue and runs on one of
// the pool's threads; the awaiting coroutine holds no worker meanwhile and resumes on its own
// executor with the job's result. A background pool's threads run at a lower scheduling priority,
// so its work yields the processor to the rest of the process. The pool lives until it is
// destroyed (process-wide pools are never destroyed).
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/runtime/runtime.h"

namespace pelmoran::runtime {

enum class PoolPriority { Normal, Background };

// Lowers the calling thread's scheduling priority for good (Linux: a nice value of its own).
void lower_thread_priority() noexcept;

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads, PoolPriority priority = PoolPriority::Normal)
      : pool_(threads), background_(priority == PoolPriority::Background) {}

  // An exception escaping `job` is rethrown in the awaiting coroutine. Pass a named job
  // (`co_await pool.run(std::move(job))`), not a lambda written inside the co_await: GCC 12
  // destroys such a temporary twice, which double-frees what it captured.
  template <class Job>
  Task<std::invoke_result_t<Job&>> run(Job job) {
    using T = std::invoke_result_t<Job&>;
    // Wrapped: the hand-back needs a default value for the exception path, which T may lack.
    // A named local, not a temporary, for the same GCC 12 fault.
    auto body = [this, job = std::move(job)]() mutable -> Task<std::optional<T>> {
      if (background_) {
        thread_local const bool lowered = (lower_thread_priority(), true);
        (void)lowered;
      }
      co_return std::optional<T>(job());
    };
    std::optional<T> result = co_await asio::co_spawn(pool_.get_executor(), std::move(body), asio::use_awaitable_t<Executor>{});
    co_return std::move(*result);
  }

 private:
  asio::thread_pool pool_;
  bool background_;
};

}  // namespace pelmoran::runtime
