#include "dmx/dmx_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "dmx/dmx_port_name.h"
#include "dmx/dmx_record_loop.h"
#include "dmx/dmx_recorder_state.h"
#include "enttec/enttec_messages.h"
#include "platform/logging/log.h"
#include "platform/runtime/thread_priority.h"

namespace pelmoran::dmx {
namespace {

// Real-time just below the audio loop's (4), so a late frame never delays sound; where that is
// refused, a raised nice value; else normal priority.
constexpr int kLoopRealtimePriority = 3;
constexpr int kLoopRaisedNice = -10;

constexpr const char* priority_text(runtime::ThreadPriority priority) {
  switch (priority) {
    case runtime::ThreadPriority::RealTime:
      return "real-time";
    case runtime::ThreadPriority::Raised:
      return "a raised";
    case runtime::ThreadPriority::Normal:
      break;
  }
  return "normal";
}

runtime::Task<> raise_loop_priority() {
  const auto priority = runtime::raise_thread_priority(kLoopRealtimePriority, kLoopRaisedNice);
  logging::debug("pelmoran::dmx", "the DMX traffic loop runs at {} priority", priority_text(priority));
  co_return;
}

// The traffic loop's own thread: scans, analyses and update checks that hold every runtime
// worker cannot take its 22 ms rhythm away, and its priority keeps busy processes from doing so.
// One loop runs at a time. Never destroyed: a loop may still run while the process exits.
runtime::DedicatedThread& traffic_loop_thread() {
  static auto* thread = [] {
    auto* created = new runtime::DedicatedThread();
    created->spawn(raise_loop_priority());
    return created;
  }();
  return *thread;
}

}  // namespace

std::shared_ptr<DmxRecorderState> make_dmx_recorder_state() { return std::make_shared<DmxRecorderState>(); }

runtime::Lane& send_dmx_lane() {
  static runtime::Lane lane;
  return lane;
}

Result<void> send_dmx(const std::string& source_id, std::uint32_t, const std::vector<std::uint8_t>& data,
                      DmxRecorderState& state) {
  const auto port_name = serial_port_name(source_id);
  if (!port_name) return Result<void>{};
  logging::trace("pelmoran::dmx", "send_dmx called with {} bytes for {}", data.size(), *port_name);

  auto& cached = state.output_port;
  if (!cached || cached->name != *port_name) {
    auto opened = enttec::open_enttec_port(*port_name);
    if (!opened) return std::move(opened).take_error();
    cached = CachedPort{*port_name, std::move(opened).value()};  // the previous port closes here
  }

  enttec::DmxFrame frame{};
  std::copy_n(data.begin(), std::min(data.size(), frame.size()), frame.begin());
  auto sent = enttec::send_dmx_frame(cached->port, frame);
  // An unplugged interface stays dead behind its descriptor: let it go, so the next call opens
  // the port afresh once the device is back. Other write errors keep the port.
  if (!sent && cached->port.disconnected()) cached.reset();
  return sent;
}

runtime::Task<Result<void>> start_dmx_record(std::string source_id, std::uint32_t universe,
                                             std::shared_ptr<DmxRecorderState> state, AppHandlePtr app) {
  bool idle = false;
  if (!state->is_recording->compare_exchange_strong(idle, true)) co_return make_error("Already recording.");
  const std::uint64_t number = state->loop->current.fetch_add(1) + 1;

  {
    auto guard = co_await state->source_id->lock.lock();
    state->source_id->value = source_id;
  }
  {
    auto guard = co_await state->universe->lock.lock();
    state->universe->value = universe;
  }
  {
    auto guard = co_await state->frames->lock.lock();
    state->frames->value.clear();
  }
  // The previous loop, if any, ends at its next check now that the number has moved on.
  auto running = co_await state->loop->running.lock();
  traffic_loop_thread().spawn(dmx_record_loop(std::move(app), std::move(source_id), state->is_recording, state->frames,
                                              universe, LoopTicket{state->loop, number, std::move(running)}));
  co_return Result<void>{};
}

runtime::Task<Result<std::string>> stop_dmx_record(std::shared_ptr<DmxRecorderState> state) {
  bool recording = true;
  // One atomic step, so two overlapping stops cannot both succeed.
  if (!state->is_recording->compare_exchange_strong(recording, false)) co_return make_error("Not recording.");
  {
    auto guard = co_await state->source_id->lock.lock();
    state->source_id->value.reset();
  }
  auto guard = co_await state->frames->lock.lock();
  const auto count = state->frames->value.size();
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  co_return fmt::format("Recorded {} frames at 44Hz. Saved to mock_recording_{}.dmxseq", count, now.count());
}

}  // namespace pelmoran::dmx
