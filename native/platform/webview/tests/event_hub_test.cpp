/*
 * Tests the event hub through a fixture whose scheduler only queues flush callbacks and whose sink
 * records each delivered batch string, so each test decides when a flush runs. An emit that is
 * kept queues at most one pending flush, and running it delivers the pending events as one JSON
 * array of event and payload objects in emission order. Listener sets, the shared per-event
 * counters, dropping when nobody listens, ASCII-only output and per-thread order under concurrent
 * emitters are each checked.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/webview/event_hub.h"

namespace pelmoran::webview {
namespace {

struct Fixture {
  std::vector<std::function<void()>> scheduled;
  std::vector<std::string> delivered;
  // Declared after the two vectors, so both exist before the hub's callbacks can push into them.
  EventHub hub{[this](std::function<void()> flush) { scheduled.push_back(std::move(flush)); },
               [this](const std::string& batch) { delivered.push_back(batch); }};
  void run_scheduled() {
    // The queue is moved out first, so a flush that schedules again appends to a fresh list rather
    // than the one being run.
    auto now = std::move(scheduled);
    scheduled.clear();
    for (auto& f : now) f();
  }
};

TEST(EventHub, OneFlushPerBatchInEmissionOrder) {
  Fixture f;
  f.hub.listen("tick", 1);
  f.hub.emit("tick", 1);
  f.hub.emit("tick", Json{{"n", 2}});
  f.hub.emit("tick", "three");
  // Three emits made before any flush runs share one scheduled flush.
  EXPECT_EQ(f.scheduled.size(), 1u);
  f.run_scheduled();
  ASSERT_EQ(f.delivered.size(), 1u);
  EXPECT_EQ(
      Json::parse(f.delivered[0]),
      Json::parse(
          R"([{"event":"tick","payload":1},{"event":"tick","payload":{"n":2}},{"event":"tick","payload":"three"}])"));
  f.hub.emit("tick", 4);
  EXPECT_EQ(f.scheduled.size(), 1u);  // a new batch after the flush
}

TEST(EventHub, EventsWithoutListenersAreDropped) {
  Fixture f;
  // Nobody listens to this event yet, so it is dropped rather than queued.
  f.hub.emit("fft_data", 1);
  f.hub.listen("a", 1);
  f.hub.listen("a", 2);
  f.hub.unlisten("a", 1);
  // Listener 2 still holds "a", so this emit is kept; after the next unlisten the second emit is
  // dropped, leaving one event in the batch.
  f.hub.emit("a", 1);
  f.hub.unlisten("a", 2);
  f.hub.emit("a", 2);
  f.run_scheduled();
  ASSERT_EQ(f.delivered.size(), 1u);
  EXPECT_EQ(Json::parse(f.delivered[0]).size(), 1u);
  EXPECT_FALSE(f.hub.has_listeners("a"));
}

TEST(EventHub, ListenerCountsFollowEveryChangeAndThePageGoingAway) {
  Fixture f;
  // The handle taken before anyone listens is the same counter that later listens and unlistens
  // update, as each later check on early shows.
  const ListenerCount early = f.hub.listener_count("fft_data");  // asked before anyone listens
  EXPECT_EQ(early->load(), 0U);
  f.hub.listen("fft_data", 1);
  f.hub.listen("fft_data", 2);
  // A repeated listen by listener 2 does not raise the count, which stays at 2.
  f.hub.listen("fft_data", 2);  // the same listener once
  f.hub.listen("log_message", 3);
  EXPECT_EQ(early->load(), 2U);
  f.hub.unlisten("fft_data", 1);
  EXPECT_EQ(early->load(), 1U);
  EXPECT_EQ(f.hub.listener_count("fft_data")->load(), 1U);
  EXPECT_EQ(f.hub.listener_count("log_message")->load(), 1U);
  // Returns 2, which here is both the number of events with listeners and the number of listeners
  // left, and it zeroes the counters in place, so old handles see 0.
  EXPECT_EQ(f.hub.forget_listeners(), 2U);
  EXPECT_EQ(early->load(), 0U);
  EXPECT_EQ(f.hub.listener_count("log_message")->load(), 0U);
  EXPECT_FALSE(f.hub.has_listeners("log_message"));
  f.hub.listen("fft_data", 1);  // the reloaded page listens again
  EXPECT_EQ(early->load(), 1U);
}

TEST(EventHub, BatchesAreAsciiJsonWhateverThePayload) {
  Fixture f;
  f.hub.listen("e", 1);
  f.hub.emit("e", "\xe2\x80\xa8 </script> '); \xff");
  f.run_scheduled();
  const std::string& batch = f.delivered.at(0);
  // Every byte of the batch must be below 0x80 whatever bytes the payload held, yet parsing gives
  // back the payload's first three bytes unchanged.
  for (unsigned char c : batch) EXPECT_LT(c, 0x80);
  EXPECT_EQ(Json::parse(batch)[0]["payload"].get<std::string>().substr(0, 3), "\xe2\x80\xa8");
}

TEST(EventHub, EmittersOnManyThreadsKeepEachThreadsOrder) {
  Fixture f;
  f.hub.listen("n", 1);
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) f.hub.emit("n", Json{{"t", t}, {"i", i}});
    });
  for (auto& t : threads) t.join();
  f.run_scheduled();
  // next[t] is the index thread t's next event must carry; batches are read in delivery order, so
  // any reordering within one thread fails, and total catches lost or repeated events.
  std::vector<int> next(kThreads, 0);
  int total = 0;
  for (const auto& batch : f.delivered)
    for (const Json& e : Json::parse(batch)) {
      const int t = e["payload"]["t"];
      EXPECT_EQ(e["payload"]["i"].get<int>(), next[t]++);
      ++total;
    }
  EXPECT_EQ(total, kThreads * kEach);
}

}  // namespace
}  // namespace pelmoran::webview
