#include "platform/runtime/runtime.h"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

#include "platform/console/console_output.h"
#include "platform/core/exception_text.h"
#include "platform/logging/log.h"

namespace pelmoran::runtime {
namespace {

asio::thread_pool& pool() {
  // Never destroyed: detached tasks may still run while the process exits.
  static auto* instance = new asio::thread_pool(std::max(2U, std::thread::hardware_concurrency()));
  return *instance;
}

// A task's escaping exception ends that task only. This runs as a completion handler on a
// worker, where anything thrown would end the process, so it throws nothing itself.
void report(std::exception_ptr error) noexcept {
  if (!error) return;
  try {
    std::string text;
    try {
      std::rethrow_exception(error);
    } catch (...) {
      text = current_exception_text();
    }
    const std::string line = "runtime task failed: " + text;
    console::print_failure_line(line);
    logging::error("pelmoran::runtime", "{}", line);
  } catch (...) {
    // Out of memory while reporting: the task has ended; the report is lost.
  }
}

}  // namespace

Executor executor() { return pool().get_executor(); }

void spawn(std::function<void()> fn) {
  asio::post(pool(), [fn = std::move(fn)] {
    try {
      fn();
    } catch (...) {
      report(std::current_exception());
    }
  });
}

void spawn(Task<> task) { asio::co_spawn(executor(), std::move(task), report); }

Lane::Lane() : strand_(asio::make_strand(executor())) {}

void Lane::spawn(Task<> task) { asio::co_spawn(strand_, std::move(task), report); }

void DedicatedThread::spawn(Task<> task) { asio::co_spawn(executor(), std::move(task), report); }

Task<> sleep_for(Clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

Clock::time_point TickSchedule::next(Clock::time_point now) {
  if (!due_) {
    due_ = now + period_;
    return now;
  }
  const auto due = *due_;
  *due_ += period_;
  if (*due_ <= now) {
    // Missed more than this one: the next tick goes to the first grid slot after now.
    const auto missed = static_cast<std::uint64_t>((now - *due_) / period_) + 1;
    *due_ += static_cast<Clock::duration::rep>(missed) * period_;
    dropped_ += missed;
  }
  return due;
}

Interval::Interval(Executor ex, Clock::duration period) : timer_(std::move(ex)), period_(period), schedule_(period) {}

Task<> Interval::tick() {
  const auto now = Clock::now();
  const auto due = schedule_.next(now);
  if (due <= now) co_return;
  timer_.expires_at(due);
  co_await timer_.async_wait(asio::use_awaitable);
}

AsyncMutex::AsyncMutex() : token_(executor(), 1) { token_.try_send(asio::error_code{}, true); }

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  co_await token_.async_receive(asio::use_awaitable);
  co_return Guard(this);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  bool taken = false;
  token_.try_receive([&](asio::error_code, bool) { taken = true; });
  if (!taken) return std::nullopt;
  return std::optional<Guard>(std::in_place, this);
}

void AsyncMutex::unlock() { token_.try_send(asio::error_code{}, true); }

}  // namespace pelmoran::runtime
