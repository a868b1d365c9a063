/*
 * Checks `send_dmx` and the recording commands against a simulated interface, an app handle that
 * keeps every event and a log sink that keeps every record. `run` blocks the test thread until a
 * command's coroutine has finished on the runtime's executor. `RecordingApp` and
 * `SimulatedInterface` each wake waiters through a condition variable, so tests wait for counts of
 * events or messages instead of sleeping. The send tests pin padding, cutting, the one-port cache
 * and the error texts. The recording tests read the events' payloads and the frame count parsed
 * from the stop report.
 */
#include <gtest/gtest.h>

#include <asio/detached.hpp>

#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "dmx/dmx_commands.h"
#include "dmx/dmx_recorder_state.h"
#include "enttec/testing/simulated_interface.h"
#include "platform/logging/log.h"

namespace pelmoran::dmx {
namespace {

using namespace std::chrono_literals;
using enttec::testing::SimulatedInterface;
using Bytes = std::vector<std::uint8_t>;

// The promise lives on this frame while the spawned body holds it by reference; that holds because
// `answer.get()` returns only after `set_value` has run.
template <class T>
T run(runtime::Task<T> task) {
  std::promise<T> done;
  auto answer = done.get_future();
  auto body = [](runtime::Task<T> t, std::promise<T>& p) -> runtime::Task<> { p.set_value(co_await std::move(t)); };
  asio::co_spawn(runtime::executor(), body(std::move(task), done), asio::detached);
  return answer.get();
}

// Stands in for the desktop shell's handle: keeps every event.
class RecordingApp final : public AppHandle {
 public:
  // Returns a copy taken under the lock, so callers can iterate while the loop's thread keeps
  // emitting.
  std::vector<Json> events() const {
    std::lock_guard guard(lock_);
    return events_;
  }
  // Waits until pred holds for the events seen so far.
  template <class Pred>
  bool wait_until(Pred pred, std::chrono::milliseconds timeout = 5s) const {
    // The predicate form re-checks pred after every notify and returns its last value, so false
    // means the time-out passed with pred still false.
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return pred(events_); });
  }

 protected:
  // Any other event name fails the running test; the payload is stored anyway and waiters are
  // woken after the push.
  void emit_impl(std::string_view event, const Json& payload) override {
    EXPECT_EQ(event, "dmx_traffic_update");
    std::lock_guard guard(lock_);
    events_.push_back(payload);
    changed_.notify_all();
  }

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Json> events_;
};

// One sink per process: the logging layer owns it, and tests reach it through the raw pointer kept
// by `installed`.
class TraceSink final : public logging::Sink {
 public:
  static TraceSink& installed() {
    // The function-local static runs this setup once, so every test shares the same sink and
    // should drain it with `take` before it starts.
    static TraceSink* sink = [] {
      auto owned = std::make_unique<TraceSink>();
      auto* raw = owned.get();
      logging::set_sink(std::move(owned));
      logging::set_max_level(logging::LevelFilter::Trace);
      return raw;
    }();
    return *sink;
  }
  // Every record is cleared, including those whose target did not match; an empty `target_part`
  // matches every target, so `take("")` drains everything.
  std::vector<std::pair<std::string, std::string>> take(std::string_view target_part) {
    std::lock_guard guard(lock_);
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& r : records_)
      if (r.first.find(target_part) != std::string::npos) out.push_back(r);
    records_.clear();
    return out;
  }

 protected:
  // Every level and target is accepted, so the `Trace` maximum set at installation is the only
  // filter.
  bool enabled_impl(logging::Level, std::string_view) const override { return true; }
  void write_impl(const logging::Record& r) override {
    std::lock_guard guard(lock_);
    records_.emplace_back(std::string(r.target), std::string(r.message));
  }
  void flush_impl() override {}

 private:
  std::mutex lock_;
  std::vector<std::pair<std::string, std::string>> records_;
};

// The simulated interface's `data` starts with the start code, so dropping byte 0 leaves the 512
// channel values.
Bytes channels_of(const enttec::testing::OutputMessage& m) { return Bytes(m.data.begin() + 1, m.data.end()); }

// Every send goes to universe 1.
Result<void> send(const std::string& id, const Bytes& data, const std::shared_ptr<DmxRecorderState>& state) {
  return send_dmx(id, 1, data, *state);
}

// A copy: the test's own handle would keep a port open.
std::optional<CachedPort> cached(const std::shared_ptr<DmxRecorderState>& state) { return state->output_port; }

// Ids without the exact lowercase `serial-` prefix succeed without opening or caching anything and
// without logging.
TEST(SendDmx, OtherIdsAnswerAtOnceAndTouchNoPort) {
  auto& sink = TraceSink::installed();
  sink.take("");
  auto state = make_dmx_recorder_state();
  for (const char* id : {"dmx-vesk-1", "dmx-loop-1", "audio-out-0", "", "serial", "Serial-x"})
    EXPECT_TRUE(send(id, Bytes(512), state).ok()) << id;
  EXPECT_FALSE(cached(state).has_value());
  EXPECT_TRUE(sink.take("").empty());

  // `serial-` alone leaves an empty port name, so the open fails and nothing is cached.
  auto bare = send("serial-", {}, state);
  ASSERT_FALSE(bare.ok());
  // The blank between "port" and ":" is the empty name.
  EXPECT_EQ(bare.error(), "Failed to open port : No such file or directory (os error 2)");
  EXPECT_FALSE(cached(state).has_value());
}

// The doubled `serial-` prefix is stripped down to the bare port name, as the trace shows.
TEST(SendDmx, PadsCutsAndTracesTheLengthAsReceived) {
  auto& sink = TraceSink::installed();
  SimulatedInterface sim;
  auto state = make_dmx_recorder_state();
  const std::string id = "serial-serial-" + sim.port_name();
  Bytes long_data(600);
  // `i % 251 + 1` gives values 1 to 251 and never 0, so a cut shows as different bytes and padding
  // shows as zeros.
  for (std::size_t i = 0; i < long_data.size(); ++i) long_data[i] = static_cast<std::uint8_t>(i % 251 + 1);
  sink.take("");
  ASSERT_TRUE(send(id, long_data, state).ok());
  ASSERT_TRUE(send(id, {}, state).ok());
  ASSERT_TRUE(send(id, {9, 8, 7}, state).ok());
  // Messages arrive on the simulator's reader thread, so wait for all three before reading them.
  ASSERT_TRUE(sim.wait_for_messages(3, 5s));

  const auto messages = sim.messages();
  EXPECT_EQ(channels_of(messages[0]), Bytes(long_data.begin(), long_data.begin() + 512));
  EXPECT_EQ(channels_of(messages[1]), Bytes(512, 0));
  Bytes padded(512, 0);
  padded[0] = 9, padded[1] = 8, padded[2] = 7;
  EXPECT_EQ(channels_of(messages[2]), padded);

  const auto records = sink.take("dmx");
  ASSERT_FALSE(records.empty());
  // The trace reports 600, the length before cutting to 512.
  EXPECT_EQ(records[0].second, "send_dmx called with 600 bytes for " + sim.port_name());
  EXPECT_EQ(records[0].first, "pelmoran::dmx");
}

TEST(SendDmx, CachesOnePortAndReplacesItOnlyForAnotherName) {
  SimulatedInterface a, b;
  auto state = make_dmx_recorder_state();
  ASSERT_TRUE(send("serial-" + a.port_name(), {1}, state).ok());
  auto first = cached(state);
  ASSERT_TRUE(send("serial-" + a.port_name(), {2}, state).ok());
  // The second send to the same name reuses the cached handle.
  EXPECT_EQ(cached(state)->port, first->port);                 // opened once
  // The cached handle still holds the device, so a second open of the same port fails.
  EXPECT_FALSE(enttec::open_enttec_port(a.port_name()).ok());  // and held

  auto missing = send("serial-/dev/no-such-interface", {3}, state);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to open port /dev/no-such-interface: No such file or directory (os error 2)");
  EXPECT_EQ(cached(state)->port, first->port);  // a failed open keeps the cache
  // Copies share one stream, which closes only when the last copy goes.
  first.reset();                                // the test's own copy of the handle would keep the port open

  ASSERT_TRUE(send("serial-" + b.port_name(), {4}, state).ok());
  EXPECT_EQ(cached(state)->name, b.port_name());
  // Switching the cache to `b` dropped the last handle to `a`, so `a` can be opened again.
  EXPECT_TRUE(enttec::open_enttec_port(a.port_name()).ok());  // the first port was closed
  ASSERT_TRUE(b.wait_for_messages(1, 5s));
  EXPECT_EQ(b.messages()[0].data[1], 4);
}

// A write time-out leaves the cached port in place, while an I/O error after unplugging empties
// the cache, so the next send reopens the port.
TEST(SendDmx, AStalledLineKeepsThePortButAnUnpluggedOneIsReleased) {
  SimulatedInterface sim;
  auto state = make_dmx_recorder_state();
  const std::string id = "serial-" + sim.port_name();
  ASSERT_TRUE(send(id, {1}, state).ok());
  const auto first = cached(state);

  sim.hold_output(true);  // the line fills up and a write times out
  Result<void> stalled;
  // Each send is 518 bytes and the simulator has stopped draining; the loop ends at the first
  // failure, with 200 sends as its bound.
  for (int i = 0; i < 200 && stalled.ok(); ++i) stalled = send(id, {1}, state);
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error(), "Operation timed out");
  EXPECT_EQ(cached(state)->port, first->port);
  sim.hold_output(false);

  sim.unplug();
  auto gone = send(id, {2}, state);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "Input/output error (os error 5)");
  EXPECT_FALSE(cached(state).has_value());

  sim.plug_in();
  // `messages()` keeps messages from before the unplug, so count only from here.
  const auto before = sim.messages().size();
  ASSERT_TRUE(send(id, {3}, state).ok());
  ASSERT_TRUE(sim.wait_for_messages(before + 1, 5s));
  EXPECT_EQ(sim.messages().back().data[1], 3);
}

// --- recording ---

std::uint64_t count_of(const Json& e) { return e["packet_count"].get<std::uint64_t>(); }

// Parses the stop report and returns its frame count. The second number must be a Unix time in
// seconds within 5 of now. A report that does not match fails the test and yields 0.
std::uint64_t frames_in(const std::string& report) {
  static const std::regex form(R"(Recorded (\d+) frames at 44Hz\. Saved to mock_recording_(\d+)\.dmxseq)");
  std::smatch m;
  if (!std::regex_match(report, m, form)) {
    ADD_FAILURE() << report;
    return 0;
  }
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  EXPECT_NEAR(std::stod(m[2]), static_cast<double>(now.count()), 5.0);
  return std::stoull(m[1]);
}

// Stopping while idle and starting twice are both refused. A null app handle is accepted.
TEST(DmxRecord, StartAndStopRefuseOutOfTurn) {
  auto state = make_dmx_recorder_state();
  auto idle_stop = run(stop_dmx_record(state));
  ASSERT_FALSE(idle_stop.ok());
  EXPECT_EQ(idle_stop.error(), "Not recording.");
  ASSERT_TRUE(run(start_dmx_record("dmx-loop-1", 1, state, nullptr)).ok());
  auto again = run(start_dmx_record("dmx-loop-1", 1, state, nullptr));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Already recording.");
  auto report = run(stop_dmx_record(state));
  ASSERT_TRUE(report.ok());
  frames_in(*report);
  // After a stop the recorder is idle again, so a second stop is refused.
  EXPECT_FALSE(run(stop_dmx_record(state)).ok());
}

// With the loop sample, channel 5 (index 4) follows the triangle: tick n carries n while n is at
// most 220, and each event's `packet_count` is its position plus 1.
TEST(DmxRecord, LoopSampleDrawsTheTriangleOnChannelFive) {
  auto app = std::make_shared<RecordingApp>();
  auto state = make_dmx_recorder_state();
  ASSERT_TRUE(run(start_dmx_record("dmx-loop-1", 7, state, app)).ok());
  ASSERT_TRUE(app->wait_until([](const std::vector<Json>& e) { return e.size() >= 5; }));
  auto report = run(stop_dmx_record(state));
  ASSERT_TRUE(report.ok());

  const auto events = app->events();
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    // A payload has four keys: source_id, universe, packet_count and data.
    ASSERT_EQ(e.size(), 4U);
    EXPECT_EQ(e.begin().key(), "source_id");  // keys in payload order
    EXPECT_EQ(e["source_id"], "dmx-loop-1");
    EXPECT_EQ(e["universe"], 7);
    EXPECT_EQ(count_of(e), i + 1);
    Bytes expected(512, 0);
    expected[4] = static_cast<std::uint8_t>(i + 1);  // 1, 2, 3, ... at the start of the ramp
    EXPECT_EQ(e["data"].get<Bytes>(), expected) << "tick " << i + 1;
  }
  // The count was taken while at most one more frame could still be appended.
  const auto recorded = frames_in(*report);
  // With 10 events, the report may say 8, 9 or 10 frames.
  EXPECT_GE(recorded + 1, events.size() - 1);
  EXPECT_LE(recorded, events.size());
}

// Only channels 1–3 and 11–13 (indices 0–2 and 10–12) may be nonzero.
TEST(DmxRecord, SyntheticSourcesWriteOnlyTheirSixChannels) {
  auto app = std::make_shared<RecordingApp>();
  auto state = make_dmx_recorder_state();
  ASSERT_TRUE(run(start_dmx_record("dmx-vesk-1", 1, state, app)).ok());
  ASSERT_TRUE(app->wait_until([](const std::vector<Json>& e) { return e.size() >= 3; }));
  ASSERT_TRUE(run(stop_dmx_record(state)).ok());
  for (const auto& e : app->events()) {
    const auto data = e["data"].get<Bytes>();
    for (std::size_t i = 0; i < data.size(); ++i)
      if (i > 2 && (i < 10 || i > 12)) {
        EXPECT_EQ(data[i], 0) << "channel " << i + 1;
      }
  }
  const auto first = app->events()[0]["data"].get<Bytes>();
  // Near t = 0 the pattern puts channels 1 and 3 at about 128, as `write_synthetic_pattern(frame,
  // 0.0f)` does.
  EXPECT_NEAR(first[0], 128, 1);  // t is a few milliseconds at most
  EXPECT_NEAR(first[2], 128, 2);
}

// Waits for a frame satisfying pred; the interface keeps repeating its packet meanwhile.
bool record_until(SimulatedInterface& sim, const RecordingApp& app, const Bytes& packet,
                  const std::function<bool(const Bytes&)>& pred) {
  // Each round sends the packet again and then waits up to 30 ms for the latest event to satisfy
  // pred, so the result never hangs on any single packet being read. The whole wait gives up after
  // 5 s.
  const auto deadline = runtime::Clock::now() + 5s;
  while (runtime::Clock::now() < deadline) {
    // Wraps the channels as a label-5 received-DMX message with zero status and start code.
    sim.send(SimulatedInterface::received_dmx(packet));
    if (app.wait_until(
            [&](const std::vector<Json>& events) {
              return !events.empty() && pred(events.back()["data"].get<Bytes>());
            },
            30ms))
      return true;
  }
  return false;
}

// A full packet of 7s followed by the 2-byte packet {1, 2} gives a frame whose first two channels
// change while channels 3–512 keep their 7s.
TEST(DmxRecord, SerialSourceKeepsChannelsAShortPacketDoesNotReach) {
  SimulatedInterface sim;
  auto app = std::make_shared<RecordingApp>();
  auto state = make_dmx_recorder_state();
  ASSERT_TRUE(run(start_dmx_record("serial-" + sim.port_name(), 1, state, app)).ok());

  EXPECT_TRUE(record_until(sim, *app, Bytes(512, 7), [](const Bytes& d) { return d[511] == 7; }));
  EXPECT_TRUE(record_until(sim, *app, {1, 2}, [](const Bytes& d) { return d[0] == 1; }));
  Bytes expected(512, 7);
  expected[0] = 1, expected[1] = 2;
  EXPECT_EQ(app->events().back()["data"].get<Bytes>(), expected);
  EXPECT_EQ(app->events().back()["source_id"], "serial-" + sim.port_name());
  ASSERT_TRUE(run(stop_dmx_record(state)).ok());
}

// While unplugged, the loop keeps emitting the last frame it read (10 more events are awaited).
// Once plugged back, it reopens the port, and packet counts stay consecutive from 1 throughout.
TEST(DmxRecord, UnplugMidRecordHoldsTheFrameAndReopensWhenPluggedBack) {
  SimulatedInterface sim;
  auto app = std::make_shared<RecordingApp>();
  auto state = make_dmx_recorder_state();
  ASSERT_TRUE(run(start_dmx_record("serial-" + sim.port_name(), 1, state, app)).ok());
  ASSERT_TRUE(record_until(sim, *app, {5}, [](const Bytes& d) { return d[0] == 5; }));

  sim.unplug();
  const auto seen = app->events().size();
  ASSERT_TRUE(app->wait_until([&](const std::vector<Json>& e) { return e.size() >= seen + 10; }));
  EXPECT_EQ(app->events().back()["data"].get<Bytes>()[0], 5);  // no fallback pattern meanwhile

  sim.plug_in();
  EXPECT_TRUE(record_until(sim, *app, {9}, [](const Bytes& d) { return d[0] == 9; }));
  ASSERT_TRUE(run(stop_dmx_record(state)).ok());

  const auto events = app->events();
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(count_of(events[i]), i + 1);
}

// Five quick start/stop rounds, universes 1–5, each waiting only for its own first event, then a
// last recording on universe 99.
TEST(DmxRecord, StopThenStartWithinOneTickLeavesExactlyOneLoop) {
  auto app = std::make_shared<RecordingApp>();
  auto state = make_dmx_recorder_state();
  for (std::uint32_t round = 1; round <= 5; ++round) {
    ASSERT_TRUE(run(start_dmx_record("dmx-loop-1", round, state, app)).ok());
    ASSERT_TRUE(
        app->wait_until([&](const std::vector<Json>& e) { return !e.empty() && e.back()["universe"] == round; }));
    ASSERT_TRUE(run(stop_dmx_record(state)).ok());
  }
  ASSERT_TRUE(run(start_dmx_record("dmx-loop-1", 99, state, app)).ok());
  const auto before = app->events().size();
  ASSERT_TRUE(app->wait_until([&](const std::vector<Json>& e) { return e.size() >= before + 8; }));
  ASSERT_TRUE(run(stop_dmx_record(state)).ok());

  // Every earlier loop had ended before the last start answered: from the new loop's first frame
  // on, one loop counts alone.
  const auto events = app->events();
  std::size_t first = 0;
  while (first < events.size() && events[first]["universe"] != 99) ++first;
  // If `before` was 40, the first universe-99 event may sit at index 39 at the earliest: only the
  // new loop's immediate first tick may precede the snapshot.
  ASSERT_GE(first + 1, before);  // at most the new loop's immediate first tick came before
  for (std::size_t i = first; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["universe"], 99) << i;
    // One loop alone counts 1, 2, 3… from its first event on; a surviving earlier loop would
    // interleave its own counts.
    EXPECT_EQ(count_of(events[i]), i - first + 1) << i;
  }
}

// The test thread holds the frames lock while ticks go on. Once the lock is released, every frame
// finished meanwhile must appear in the stop report's count.
TEST(DmxRecord, AHeldFramesLockNeitherHoldsTheTicksBackNorLosesTheirFrames) {
  // As when a command is handed the lock while every worker is busy: it holds the lock until it
  // gets a worker, and the loop must keep ticking meanwhile.
  auto app = std::make_shared<RecordingApp>();
  auto state = make_dmx_recorder_state();
  ASSERT_TRUE(run(start_dmx_record("dmx-loop-1", 1, state, app)).ok());
  ASSERT_TRUE(app->wait_until([](const std::vector<Json>& e) { return !e.empty(); }));
  // `try_lock` returns the guard only if the lock was free; the loop holds it only briefly, so
  // this is expected to succeed.
  auto held = state->frames->lock.try_lock();
  ASSERT_TRUE(held.has_value());
  const auto before = app->events().size();
  EXPECT_TRUE(app->wait_until([&](const std::vector<Json>& e) { return e.size() >= before + 5; }))
      << "the ticks waited for the frames lock";
  // Resetting the guard releases the lock.
  held.reset();
  const auto released_at = app->events().size();
  ASSERT_TRUE(app->wait_until([&](const std::vector<Json>& e) { return e.size() >= released_at + 2; }));
  const auto recorded = frames_in(*run(stop_dmx_record(state)));
  // Since the loop emits one event per frame, `released_at` events mean at least `released_at + 1`
  // frames by the time of the stop.
  EXPECT_GE(recorded, released_at + 1) << "frames finished while the lock was held were lost";
}

// A new start empties the frames, so a stop right after it reports at most the immediate first
// frame.
TEST(DmxRecord, StartingAgainDiscardsThePreviousFrames) {
  auto app = std::make_shared<RecordingApp>();
  auto state = make_dmx_recorder_state();
  ASSERT_TRUE(run(start_dmx_record("dmx-loop-1", 1, state, app)).ok());
  ASSERT_TRUE(app->wait_until([](const std::vector<Json>& e) { return e.size() >= 6; }));
  EXPECT_GE(frames_in(*run(stop_dmx_record(state))), 5U);
  ASSERT_TRUE(run(start_dmx_record("dmx-loop-1", 1, state, app)).ok());
  EXPECT_LE(frames_in(*run(stop_dmx_record(state))), 1U);
}

}  // namespace
}  // namespace pelmoran::dmx
