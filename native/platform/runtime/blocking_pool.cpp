#include "platform/runtime/blocking_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "platform/logging/log.h"
#include "platform/runtime/thread_priority.h"

namespace pelmoran::runtime {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kNotWaiting = 0;

std::int64_t ticks(Clock::time_point instant) { return instant.time_since_epoch().count(); }

}  // namespace

struct BlockingPool::Worker {
  // Clock ticks at which the running job entered its outside wait, or kNotWaiting.
  std::atomic<std::int64_t> waiting_since{kNotWaiting};
};

namespace {
thread_local std::atomic<std::int64_t>* current_wait_mark = nullptr;
}  // namespace

OutsideWait::OutsideWait() noexcept {
  // Nested waits keep the outer mark: the stall is counted from its start.
  if (current_wait_mark == nullptr || current_wait_mark->load(std::memory_order_relaxed) != kNotWaiting) return;
  current_wait_mark->store(std::max<std::int64_t>(ticks(Clock::now()), 1), std::memory_order_relaxed);
  marked_ = true;
}

OutsideWait::~OutsideWait() {
  if (marked_) current_wait_mark->store(kNotWaiting, std::memory_order_relaxed);
}

BlockingPool::BlockingPool(std::size_t threads, PoolPriority priority, std::chrono::milliseconds stall_limit)
    : bound_(std::max<std::size_t>(threads, 1)),
      background_(priority == PoolPriority::Background),
      stall_limit_(stall_limit) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < bound_; ++i) start_worker();
  ++threads_alive_;
  try {
    std::thread([this] { watch_loop(); }).detach();
  } catch (const std::system_error& e) {
    // Without its watcher the pool still runs its jobs; only a stalled job keeps its place.
    --threads_alive_;
    logging::error("pelmoran::runtime", "The blocking pool's watcher could not start: {}", e.what());
  }
}

BlockingPool::~BlockingPool() {
  std::deque<std::unique_ptr<Work>> dropped;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    work_ready_.notify_all();
    watch_wake_.notify_all();
    all_ended_.wait(lock, [this] { return threads_alive_ == 0; });
  }
  // Dropping a queued job outside the lock ends its awaiting coroutine without an answer.
}

void BlockingPool::start_worker() {
  auto worker = std::make_shared<Worker>();
  workers_.push_back(worker);
  ++threads_alive_;
  try {
    std::thread([this, worker] { work_loop(worker); }).detach();
  } catch (const std::system_error& e) {
    // Out of threads: the pool goes on with those it has; the watcher tries again later.
    workers_.pop_back();
    --threads_alive_;
    logging::error("pelmoran::runtime", "A blocking-pool thread could not start: {}", e.what());
  }
}

std::size_t BlockingPool::stalled_count(Clock::time_point now) const {
  const std::int64_t limit = ticks(now - stall_limit_);
  return static_cast<std::size_t>(std::count_if(workers_.begin(), workers_.end(), [limit](const auto& worker) {
    const std::int64_t since = worker->waiting_since.load(std::memory_order_relaxed);
    return since != kNotWaiting && since <= limit;
  }));
}

void BlockingPool::submit(std::unique_ptr<Work> work) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;  // dropped: its coroutine ends without an answer
  queue_.push_back(std::move(work));
  work_ready_.notify_one();
  watch_wake_.notify_one();
}

// The bound counts running jobs, not threads: a stalled job's thread stays with it, and a thread
// started for its place ends once the places are all taken again.
bool BlockingPool::may_take(Clock::time_point now) const {
  return !queue_.empty() && running_ - stalled_count(now) < bound_;
}

void BlockingPool::work_loop(const std::shared_ptr<Worker>& self) {
  if (background_) lower_thread_priority();
  current_wait_mark = &self->waiting_since;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) break;
    const auto now = Clock::now();
    if (workers_.size() - stalled_count(now) > bound_) break;
    if (!may_take(now)) {
      ++idle_;
      work_ready_.wait(lock);
      --idle_;
      continue;
    }
    std::unique_ptr<Work> work = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    try {
      (*work)();
      work.reset();
    } catch (const std::exception& e) {
      // The job's own exceptions reach its caller; this is the hand-back failing.
      logging::error("pelmoran::runtime", "A blocking-pool job failed: {}", e.what());
    } catch (...) {
      logging::error("pelmoran::runtime", "A blocking-pool job failed");
    }
    self->waiting_since.store(kNotWaiting, std::memory_order_relaxed);
    lock.lock();
    --running_;
  }
  std::erase(workers_, self);
  current_wait_mark = nullptr;
  if (--threads_alive_ == 0) all_ended_.notify_all();
}

void BlockingPool::watch_loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (queue_.empty()) {
      watch_wake_.wait(lock);
      continue;
    }
    // Jobs wait: look at the running ones again at a quarter of the stall limit.
    watch_wake_.wait_for(lock, stall_limit_ / 4);
    if (stopping_ || !may_take(Clock::now())) continue;
    // A place is free because its job stalled: an idle thread takes it, or a new one.
    if (idle_ > 0)
      work_ready_.notify_one();
    else
      start_worker();
  }
  if (--threads_alive_ == 0) all_ended_.notify_all();
}

}  // namespace pelmoran::runtime
