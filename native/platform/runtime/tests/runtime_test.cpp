#include <gtest/gtest.h>

#include <asio/use_future.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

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

TEST(Interval, MakesUpMissedTicksInABurst) {
  auto ticks = run_blocking([]() -> Task<std::vector<Clock::duration>> {
    Interval interval(co_await asio::this_coro::executor, 20ms);
    std::vector<Clock::duration> at;
    auto start = Clock::now();
    co_await interval.tick();            // immediate
    at.push_back(Clock::now() - start);
    co_await sleep_for(75ms);            // misses the ticks due at 20, 40 and 60 ms
    for (int i = 0; i < 4; ++i) {
      co_await interval.tick();
      at.push_back(Clock::now() - start);
    }
    co_return at;
  }());
  ASSERT_EQ(ticks.size(), 5U);
  EXPECT_LT(ticks[0], 10ms);
  // The three missed ticks complete right after the sleep, the fourth waits for its slot at 80 ms.
  for (int i = 1; i <= 3; ++i) EXPECT_LT(ticks[i], 78ms + 15ms) << i;
  EXPECT_GE(ticks[4], 79ms);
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
  std::vector<std::future<void>> done;
  for (int i = 0; i < 6; ++i) {
    done.push_back(asio::co_spawn(executor(), waiter(mutex, shared, i), asio::use_future));
    std::this_thread::sleep_for(5ms);  // let waiter i queue before waiter i + 1
  }
  held.reset();
  for (auto& f : done) f.get();
  EXPECT_FALSE(shared.overlap);
  EXPECT_EQ(shared.order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace pelmoran::runtime
