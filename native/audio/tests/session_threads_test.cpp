// Session threads: each job on a thread of its own, however many run at once, spares kept ready.
#include "audio/session_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace pelmoran::audio {
namespace {

using namespace std::chrono_literals;

// Waits until `done` holds or the limit passes.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done())
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    else
      std::this_thread::sleep_for(5ms);
  return true;
}

TEST(SessionThreads, NoSessionWaitsForAnotherAndAThrowingOneEndsAlone) {
  auto& threads = SessionThreads::instance();
  // More sessions than spares, each held until all of them run at once: a pool that made one
  // wait for another would never let them all start.
  constexpr int kSessions = 3 * SessionThreads::kSpareThreads;
  std::mutex mutex;
  std::condition_variable all_started;
  int started = 0;
  std::atomic<int> ended{0};
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> on_caller{false};
  threads.run([] { throw std::runtime_error("a session's fault"); });
  for (int i = 0; i < kSessions; ++i)
    threads.run([&] {
      if (std::this_thread::get_id() == caller) on_caller = true;
      std::unique_lock lock(mutex);
      ++started;
      all_started.notify_all();
      all_started.wait_for(lock, 20s, [&] { return started == kSessions; });
      ++ended;
    });
  EXPECT_TRUE(eventually([&] { return ended.load() == kSessions; }, 30s)) << started << " of " << kSessions << " ran";
  EXPECT_FALSE(on_caller.load());
  // The spares are ready again for the next press.
  EXPECT_TRUE(eventually([&] { return threads.idle_threads() >= SessionThreads::kSpareThreads; }));
  std::promise<void> next;
  threads.run([&] { next.set_value(); });
  EXPECT_EQ(next.get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace pelmoran::audio
