#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

TEST(Runtime, ExceptionInADetachedTaskDoesNotTakeTheProcessDown) {
  std::promise<void> after;
  spawn([]() -> Task<> { throw std::runtime_error("boom"); co_return; }());
  spawn([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(5s), std::future_status::ready);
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

TEST(Interval, MakesUpMissedTicksInABurst) {
  auto ticks = run_blocking([]() -> Task<std::vector<Clock::duration>> {
    Interval interval(co_await asio::this_coro::executor, 20ms);
    std::vector<Clock::duration> at;
    auto start = Clock::now();
    co_await interval.tick();            // immediate
    at.push_back(Clock::now() - start);
    co_await sleep_for(75ms);            // misses the ticks due at 20, 40 and 60 ms
    at.push_back(Clock::now() - start);  // the end of the sleep
    for (int i = 0; i < 4; ++i) {
      co_await interval.tick();
      at.push_back(Clock::now() - start);
    }
    co_return at;
  }());
  ASSERT_EQ(ticks.size(), 6U);
  EXPECT_LT(ticks[0], 10ms);
  // The three missed ticks complete right after the sleep without waiting for a slot; the fourth
  // waits for its own slot at 80 ms unless the sleep itself overran it.
  EXPECT_LT(ticks[4] - ticks[1], 30ms);
  EXPECT_GE(ticks[5], std::min<Clock::duration>(ticks[1] + 20ms, 80ms) - 1ms);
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
    { std::lock_guard lock(s.order_lock); s.order.push_back(id); }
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

TEST(BlockingPool, AJobOwningItsCapturesReleasesThemOnce) {
  BlockingPool& pool = lasting_pool();
  auto owned = std::make_shared<std::string>(100, 'x');
  auto length = run_blocking([&pool](std::shared_ptr<std::string> text) -> Task<std::size_t> {
    auto job = [text = std::move(text)] { return text->size(); };
    co_return co_await pool.run(std::move(job));
  }(owned));
  EXPECT_EQ(length, 100U);
  // The pool's thread lets go of the job just after handing its result back.
  for (int i = 0; i < 200 && owned.use_count() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(owned.use_count(), 1);
}

TEST(BlockingPool, ABackgroundPoolRunsItsJobsAtALowerPriority) {
  for (const auto priority : {PoolPriority::Normal, PoolPriority::Background}) {
    BlockingPool& pool = lasting_pool(priority);
    auto nice = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
    const int job_nice = asio::co_spawn(executor(), pool.run(nice), asio::use_future).get();
    if (priority == PoolPriority::Background) EXPECT_GT(job_nice, nice());
    else EXPECT_EQ(job_nice, nice());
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
