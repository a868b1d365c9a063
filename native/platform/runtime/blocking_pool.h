// BlockingPool: threads of its own for long blocking work (decoding a sound file), so that such
// work never occupies the runtime's workers. `run` may be called from any coroutine of the
// runtime: the job waits its turn in the pool's FIFO queue and runs on one of the pool's threads;
// the awaiting coroutine holds no worker meanwhile and resumes on its own executor with the job's
// result. At most `threads` jobs run at once, except that a job stuck in an outside wait (an
// OutsideWait scope, e.g. a file read on a hung share) for longer than the stall limit no longer
// counts: the pool starts another thread for the queued jobs, and a thread over the bound ends
// once the stalled one is back and it has finished its job. A background pool's threads run at a lower
// scheduling priority, so its work yields the processor to the rest of the process. The pool
// lives until it is destroyed (process-wide pools are never destroyed); destroying it drops the
// queued jobs and waits for the running ones, stalled ones included.
#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/runtime/runtime.h"

namespace pelmoran::runtime {

enum class PoolPriority { Normal, Background };

// Marks the calling thread as waiting on something outside the process (opening or reading a
// file) for the scope's life. On a BlockingPool thread, a wait longer than the pool's stall limit
// frees that thread's place for another job; elsewhere it does nothing. Costs a clock reading.
class OutsideWait {
 public:
  OutsideWait() noexcept;
  ~OutsideWait();
  OutsideWait(const OutsideWait&) = delete;
  OutsideWait& operator=(const OutsideWait&) = delete;

 private:
  bool marked_ = false;
};

class BlockingPool {
 public:
  static constexpr std::chrono::milliseconds kDefaultStallLimit{250};

  explicit BlockingPool(std::size_t threads, PoolPriority priority = PoolPriority::Normal,
                        std::chrono::milliseconds stall_limit = kDefaultStallLimit);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // An exception escaping `job` is rethrown in the awaiting coroutine. Pass a named job
  // (`co_await pool.run(std::move(job))`), not a lambda written inside the co_await: GCC 12
  // destroys such a temporary twice, which double-frees what it captured.
  template <class Job>
  Task<std::invoke_result_t<Job&>> run(Job job) {
    using T = std::invoke_result_t<Job&>;
    using Signature = void(std::exception_ptr, std::optional<T>);
    // Wrapped in an optional: the hand-back needs a default value for the exception path, which
    // T may lack.
    auto initiate = [this](auto handler, Job work) {
      using Handler = decltype(handler);
      struct Item final : Work {
        Item(Handler h, Job j)
            : handler_(std::move(h)),
              job_(std::in_place, std::move(j)),
              guard_(asio::get_associated_executor(handler_)) {}
        void operator()() override {
          std::exception_ptr error;
          std::optional<T> result;
          try {
            result.emplace((*job_)());
          } catch (...) {
            error = std::current_exception();
          }
          // What the job captured is released before its caller resumes.
          job_.reset();
          auto executor = guard_.get_executor();
          asio::post(executor, [h = std::move(handler_), error, r = std::move(result)]() mutable {
            std::move(h)(error, std::move(r));
          });
          guard_.reset();
        }
        Handler handler_;
        std::optional<Job> job_;
        asio::executor_work_guard<asio::associated_executor_t<Handler>> guard_;
      };
      submit(std::make_unique<Item>(std::move(handler), std::move(work)));
    };
    std::optional<T> result = co_await asio::async_initiate<const asio::use_awaitable_t<Executor>, Signature>(
        std::move(initiate), asio::use_awaitable_t<Executor>{}, std::move(job));
    co_return std::move(*result);
  }

 private:
  struct Work {
    virtual ~Work() = default;
    virtual void operator()() = 0;
  };
  struct Worker;

  void submit(std::unique_ptr<Work> work);
  void work_loop(const std::shared_ptr<Worker>& self);
  void watch_loop();
  void start_worker();  // caller holds mutex_
  // Both: the caller holds mutex_.
  std::size_t stalled_count(std::chrono::steady_clock::time_point now) const;
  bool may_take(std::chrono::steady_clock::time_point now) const;

  const std::size_t bound_;
  const bool background_;
  const std::chrono::steady_clock::duration stall_limit_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable watch_wake_;
  std::condition_variable all_ended_;
  std::deque<std::unique_ptr<Work>> queue_;
  std::vector<std::shared_ptr<Worker>> workers_;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;        // jobs taken and not yet done, stalled ones included
  std::size_t threads_alive_ = 0;  // workers and the watcher
  bool stopping_ = false;
};

}  // namespace pelmoran::runtime
