#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/logging/log.h"
#include "platform/runtime/blocking_pool.h"
#include "platform/runtime/runtime.h"

namespace pelmoran::runtime {
namespace {

using namespace std::chrono_literals;

template <class T>
T run_blocking(Task<T> task) {
  return asio::co_spawn(executor(), std::move(task), asio::use_future).get();
}

TEST(Runtime, SpawnRunsPlainTasksOnWorkers) {
  std::promise<std::thread::id> ran;
  spawn([&] { ran.set_value(std::this_thread::get_id()); });
  EXPECT_TRUE(ran.get_future().get() != std::this_thread::get_id());
}

// Records what reaches the log, for the reports of failed tasks.
class RecordingSink final : public logging::Sink {
 public:
  std::vector<std::string> messages() {
    std::lock_guard guard(lock_);
    return messages_;
  }

 protected:
  bool enabled_impl(logging::Level, std::string_view) const override { return true; }
  void write_impl(const logging::Record& record) override {
    std::lock_guard guard(lock_);
    messages_.emplace_back(record.message);
  }
  void flush_impl() override {}

 private:
  std::mutex lock_;
  std::vector<std::string> messages_;
};

TEST(Runtime, AnExceptionEndsOnlyItsTaskAndIsLogged) {
  auto owned = std::make_unique<RecordingSink>();
  RecordingSink* sink = owned.get();
  ASSERT_TRUE(logging::set_sink(std::move(owned)));
  logging::set_max_level(logging::LevelFilter::Trace);

  // More failures than there are workers: a failure that took its worker along would starve the pool.
  const unsigned rounds = std::thread::hardware_concurrency() + 2;
  for (unsigned i = 0; i < rounds; ++i) {
    spawn([]() -> Task<> {
      throw std::runtime_error("boom");
      co_return;
    }());
    spawn([] { throw 42; });
    spawn([]() -> Task<> {
      throw std::bad_alloc();
      co_return;
    }());
  }
  std::promise<void> after;
  spawn([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(5s), std::future_status::ready);

  std::vector<std::string> logged;
  for (int i = 0; i < 500 && logged.size() < 3 * rounds; ++i, std::this_thread::sleep_for(10ms))
    logged = sink->messages();
  ASSERT_EQ(logged.size(), 3 * rounds);
  for (const char* text :
       {"runtime task failed: boom", "runtime task failed: unknown error", "runtime task failed: out of memory"})
    EXPECT_EQ(std::count(logged.begin(), logged.end(), text), rounds) << text;
}

TEST(Lane, StartsTasksInCallOrderAndTakesALockInThatOrder) {
  // The lock is held while the tasks are spawned, so each one starts and queues for it; the
  // first task the pool would happen to pick up first no longer decides the order.
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  std::mutex order_lock;
  std::vector<int> order;
  std::promise<void> all_done;
  constexpr int kTasks = 200;
  auto task = [](AsyncMutex& m, std::mutex& l, std::vector<int>& o, std::promise<void>& done, int id) -> Task<> {
    bool last = false;
    {
      auto guard = co_await m.lock();
      std::lock_guard lock(l);
      o.push_back(id);
      last = o.size() == kTasks;
    }
    // Only once both locks are let go: the test ends, and they go out of scope, when it hears this.
    if (last) done.set_value();
  };
  Lane lane;
  for (int i = 0; i < kTasks; ++i) lane.spawn(task(mutex, order_lock, order, all_done, i));
  held.reset();
  ASSERT_EQ(all_done.get_future().wait_for(10s), std::future_status::ready);
  std::vector<int> expected(kTasks);
  for (int i = 0; i < kTasks; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(order, expected);
}

// The tick policy on a fake clock: each case asks for ticks at the given instants (ms after the
// first call) and expects the instants they are due at.
TEST(TickSchedule, KeepsItsGridAndDropsTicksMissedBeyondOne) {
  struct Case {
    const char* name;
    std::vector<int> asked_at;
    std::vector<int> due_at;
    std::uint64_t dropped;
  };
  const std::vector<Case> cases = {
      {"on time", {0, 1, 21, 41}, {0, 20, 40, 60}, 0},
      {"late by less than a period keeps every tick", {0, 25, 41, 60}, {0, 20, 40, 60}, 0},
      {"late by exactly one period", {0, 40, 40}, {0, 20, 60}, 1},
      {"a long stall: one tick at once, then the grid", {0, 1000, 1000, 1021}, {0, 20, 1020, 1040}, 49},
      {"two stalls in a row", {0, 95, 95, 300, 300}, {0, 20, 100, 120, 320}, 12},
  };
  for (const auto& c : cases) {
    const Clock::time_point origin{};
    TickSchedule schedule(20ms);
    std::vector<int> due;
    for (int at : c.asked_at)
      due.push_back(static_cast<int>((schedule.next(origin + std::chrono::milliseconds(at)) - origin) / 1ms));
    EXPECT_EQ(due, c.due_at) << c.name;
    EXPECT_EQ(schedule.dropped(), c.dropped) << c.name;
  }
}

TEST(Interval, AfterAStallTicksOnceAtOnceAndThenWaitsForItsSlot) {
  auto ticks = run_blocking([]() -> Task<std::vector<Clock::duration>> {
    Interval interval(co_await asio::this_coro::executor, 20ms);
    co_await interval.tick();         // immediate; fixes the grid
    const auto start = Clock::now();  // at or just after the grid's origin
    co_await sleep_for(70ms);         // misses the ticks due at 20, 40 and 60 ms
    std::vector<Clock::duration> at{Clock::now() - start};
    for (int i = 0; i < 2; ++i) {
      co_await interval.tick();
      at.push_back(Clock::now() - start);
    }
    co_return at;
  }());
  ASSERT_EQ(ticks.size(), 3U);
  // A lower bound only: a loaded machine makes every instant later, never earlier. The late tick
  // itself completes at once (the schedule's table shows it); here the timer must honour the slot.
  const auto stalled_until = ticks[0];
  const auto next_slot = (stalled_until / 20ms + 1) * 20ms;
  EXPECT_GE(ticks[2], next_slot - 5ms) << "a missed tick was made up instead of dropped";
}

TEST(DedicatedThread, RunsItsCoroutinesWhileEveryWorkerIsBusy) {
  const int workers = static_cast<int>(std::max(2U, std::thread::hardware_concurrency()));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto busy = std::make_shared<std::atomic<int>>(0);
  // The workers own what they use: they may still be returning after the test body has ended.
  for (int i = 0; i < workers; ++i)
    spawn([released, busy] {
      ++*busy;
      released.wait();
    });
  for (int waited = 0; busy->load() < workers && waited < 5000; ++waited) std::this_thread::sleep_for(1ms);
  if (busy->load() < workers) {
    release.set_value();
    FAIL() << "a worker never became free to be held";
  }

  DedicatedThread thread;
  std::promise<int> ticked;
  thread.spawn([](std::promise<int>& done) -> Task<> {
    Interval interval(co_await asio::this_coro::executor, 1ms);
    for (int i = 0; i < 5; ++i) co_await interval.tick();
    done.set_value(5);
  }(ticked));
  auto result = ticked.get_future();
  const bool ran = result.wait_for(5s) == std::future_status::ready;
  release.set_value();
  ASSERT_TRUE(ran) << "the busy workers held the dedicated thread's coroutine back";
  EXPECT_EQ(result.get(), 5);
}

TEST(AsyncMutex, ServesWaitersInArrivalOrderAndExcludesEachOther) {
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(mutex.try_lock().has_value());

  struct Shared {
    std::mutex order_lock;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
  } shared;
  // Coroutine lambdas take what they use as parameters: captures would dangle with the closure.
  auto waiter = [](AsyncMutex& m, Shared& s, int id) -> Task<> {
    auto guard = co_await m.lock();
    if (s.inside.fetch_add(1) != 0) s.overlap = true;
    {
      std::lock_guard lock(s.order_lock);
      s.order.push_back(id);
    }
    co_await sleep_for(2ms);
    s.inside.fetch_sub(1);
  };
  // The waiters start on a context of their own, in order, and are all queued before the lock is
  // released; what is checked is the order the mutex serves them in, not thread scheduling.
  asio::io_context waiters;
  for (int i = 0; i < 6; ++i) asio::co_spawn(waiters, waiter(mutex, shared, i), asio::detached);
  waiters.poll();
  held.reset();
  waiters.run();
  EXPECT_FALSE(shared.overlap);
  EXPECT_EQ(shared.order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// A pool that is never destroyed, as the program's pools are: a worker that handed a job to the
// pool may still be inside the pool's wake-up call when the job's result is back, and nothing
// orders that call before a later destruction of the pool, even one at exit.
BlockingPool& lasting_pool(PoolPriority priority = PoolPriority::Normal) {
  static auto* pools = new std::list<BlockingPool>;  // never destroyed, like the program's pools
  return pools->emplace_back(1, priority);
}

TEST(BlockingPool, QueuedJobsHoldNoWorkerAndRunOnThePoolsOwnThreads) {
  BlockingPool& pool = lasting_pool();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Far more waiting callers than the runtime has workers.
  const int callers = 4 * static_cast<int>(std::max(2U, std::thread::hardware_concurrency()));
  std::vector<std::future<std::thread::id>> done;
  for (int i = 0; i < callers; ++i)
    done.push_back(asio::co_spawn(executor(), pool.run([&] {
      released.wait();
      return std::this_thread::get_id();
    }),
                                  asio::use_future));
  std::promise<void> worker_free;
  spawn([&] { worker_free.set_value(); });
  EXPECT_EQ(worker_free.get_future().wait_for(5s), std::future_status::ready) << "waiting callers hold the workers";
  release.set_value();
  std::thread::id pool_thread = done[0].get();
  std::promise<std::thread::id> worker;
  spawn([&] { worker.set_value(std::this_thread::get_id()); });
  EXPECT_NE(pool_thread, worker.get_future().get());
  for (std::size_t i = 1; i < done.size(); ++i) EXPECT_EQ(done[i].get(), pool_thread) << "one thread: the bound holds";
}

TEST(BlockingPool, AJobStalledInAnOutsideWaitGivesItsPlaceUpUntilItIsBack) {
  BlockingPool pool(1, PoolPriority::Normal, 50ms);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> waiting_started;
  auto stalled = asio::co_spawn(executor(), pool.run([&] {
    const OutsideWait waiting;
    waiting_started.set_value();
    released.wait();
    return std::this_thread::get_id();
  }),
                                asio::use_future);
  waiting_started.get_future().wait();
  // Queued behind the stalled job on a one-thread pool: they run all the same, one at a time.
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  auto job = [&] {
    if (inside.fetch_add(1) != 0) overlapped = true;
    std::this_thread::sleep_for(5ms);
    inside.fetch_sub(1);
    return std::this_thread::get_id();
  };
  std::vector<std::future<std::thread::id>> queued;
  for (int i = 0; i < 5; ++i) queued.push_back(asio::co_spawn(executor(), pool.run(job), asio::use_future));
  for (auto& done : queued) ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "held back by the stalled job";
  EXPECT_FALSE(overlapped.load()) << "more jobs ran at once than the bound, besides the stalled one";
  release.set_value();
  const std::thread::id first = stalled.get();
  for (auto& done : queued) EXPECT_NE(done.get(), first);
  // Back from its wait, the pool is one thread again: later jobs do not run side by side.
  std::vector<std::future<std::thread::id>> later;
  for (int i = 0; i < 5; ++i) later.push_back(asio::co_spawn(executor(), pool.run(job), asio::use_future));
  for (auto& done : later) done.get();
  EXPECT_FALSE(overlapped.load());
}

TEST(BlockingPool, AJobOwningItsCapturesReleasesThemOnce) {
  BlockingPool& pool = lasting_pool();
  auto owned = std::make_shared<std::string>(100, 'x');
  auto length = run_blocking([&pool](std::shared_ptr<std::string> text) -> Task<std::size_t> {
    auto job = [text = std::move(text)] { return text->size(); };
    co_return co_await pool.run(std::move(job));
  }(owned));
  EXPECT_EQ(length, 100U);
  EXPECT_EQ(owned.use_count(), 1) << "the job's captures outlived its hand-back";
}

TEST(BlockingPool, ABackgroundPoolRunsItsJobsAtALowerPriority) {
  for (const auto priority : {PoolPriority::Normal, PoolPriority::Background}) {
    BlockingPool& pool = lasting_pool(priority);
    auto nice = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
    const int job_nice = asio::co_spawn(executor(), pool.run(nice), asio::use_future).get();
    if (priority == PoolPriority::Background)
      EXPECT_GT(job_nice, nice());
    else
      EXPECT_EQ(job_nice, nice());
  }
}

TEST(BlockingPool, AnExceptionOfTheJobReachesTheAwaitingCoroutine) {
  BlockingPool& pool = lasting_pool();
  auto answer = run_blocking([&]() -> Task<std::string> {
    try {
      co_await pool.run([]() -> int { throw std::runtime_error("decode failed"); });
    } catch (const std::runtime_error& e) {
      co_return e.what();
    }
    co_return "no exception";
  }());
  EXPECT_EQ(answer, "decode failed");
}

}  // namespace
}  // namespace pelmoran::runtime
