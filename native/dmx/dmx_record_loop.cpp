#include "dmx/dmx_record_loop.h"

#include <algorithm>
#include <optional>

#include "dmx/dmx_frame_sources.h"
#include "dmx/dmx_port_name.h"
#include "enttec/enttec_messages.h"
#include "platform/core/exception_text.h"
#include "platform/logging/log.h"

namespace pelmoran::dmx {
namespace {

using runtime::Clock;

// The loop's own serial interface. After a hang-up the port is released rather than read as a
// dead descriptor, and opened again at most once per kReopenInterval; meanwhile the frame holds
// its last values, as it does while a live interface is silent.
class LoopPort {
 public:
  explicit LoopPort(std::optional<std::string> name) : name_(std::move(name)) {
    if (name_) open();
  }

  bool has_interface() const { return port_.has_value() || lost_; }

  void fill(enttec::DmxFrame& frame) {
    if (lost_ && Clock::now() - lost_at_ >= kReopenInterval) {
      lost_at_ = Clock::now();
      if (open()) lost_ = false;
    }
    if (!port_) return;
    if (auto channels = enttec::read_dmx_packet(*port_)) {
      std::copy_n(channels->begin(), std::min(channels->size(), frame.size()), frame.begin());
    } else if (port_->disconnected()) {
      port_.reset();
      lost_ = true;
      lost_at_ = Clock::now();
    }
  }

 private:
  bool open() {
    auto opened = enttec::open_enttec_port(*name_);
    if (opened) port_ = std::move(opened).value();
    return port_.has_value();  // a failed open is dropped without a record
  }

  std::optional<std::string> name_;
  std::optional<enttec::EnttecPort> port_;
  bool lost_ = false;
  Clock::time_point lost_at_{};
};

float seconds_since(Clock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  return static_cast<float>(whole.count()) + static_cast<float>((elapsed - whole).count()) / 1e9f;
}

void save(std::vector<RecordedFrame>& frames, std::vector<RecordedFrame>& unsaved) {
  frames.insert(frames.end(), unsaved.begin(), unsaved.end());
  unsaved.clear();
}

Json traffic_update(const std::string& source_id, std::uint32_t universe, const enttec::DmxFrame& frame,
                    std::uint64_t tick) {
  Json payload = Json::object();
  payload["source_id"] = source_id;
  payload["universe"] = universe;
  payload["data"] = Json(std::vector<std::uint8_t>(frame.begin(), frame.end()));
  payload["packet_count"] = tick;
  return payload;
}

runtime::Task<> run_traffic_loop(AppHandlePtr app, std::string source_id,
                                 std::shared_ptr<std::atomic<bool>> is_recording,
                                 std::shared_ptr<AsyncLocked<std::vector<RecordedFrame>>> frames,
                                 std::uint32_t universe, LoopTicket ticket) {
  const auto still_mine = [&] { return is_recording->load() && ticket.loop->current.load() == ticket.number; };
  if (!still_mine()) co_return;

  enttec::DmxFrame frame{};
  std::uint64_t tick = 0;
  const auto start = Clock::now();
  LoopPort port(serial_port_name(source_id));
  runtime::Interval interval(co_await asio::this_coro::executor, kTickPeriod);
  // Frames not yet in `frames`. The commands share its lock and run on the runtime's workers: one
  // handed the lock while every worker is busy holds it until a worker frees up, and the tick
  // must not wait for that.
  std::vector<RecordedFrame> unsaved;
  std::uint64_t dropped_reported = 0;

  while (still_mine()) {
    co_await interval.tick();
    ++tick;
    if (interval.dropped() != dropped_reported) {
      logging::warn("pelmoran::dmx", "the DMX traffic loop stalled; {} ticks were dropped, not made up",
                    interval.dropped() - dropped_reported);
      dropped_reported = interval.dropped();
    }
    if (port.has_interface()) {
      port.fill(frame);
    } else if (source_id == "dmx-loop-1") {
      frame[4] = triangle_level(tick);
    } else {
      write_synthetic_pattern(frame, seconds_since(start));
    }
    const auto elapsed_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    unsaved.push_back(RecordedFrame{elapsed_ms, frame});
    if (auto guard = frames->lock.try_lock()) {
      // A frame finished after a newer recording began belongs to nobody: the new recording has
      // cleared its frames and must not receive this one.
      if (ticket.loop->current.load() != ticket.number) co_return;
      save(frames->value, unsaved);
    }
    if (app) {
      try {
        app->emit("dmx_traffic_update", traffic_update(source_id, universe, frame, tick));
      } catch (...) {
        // A failed emission is not the loop's concern.
      }
    }
  }
  if (unsaved.empty()) co_return;
  auto guard = co_await frames->lock.lock();
  if (ticket.loop->current.load() == ticket.number) save(frames->value, unsaved);
}

}  // namespace

runtime::Task<> dmx_record_loop(AppHandlePtr app, std::string source_id,
                                std::shared_ptr<std::atomic<bool>> is_recording,
                                std::shared_ptr<AsyncLocked<std::vector<RecordedFrame>>> frames, std::uint32_t universe,
                                LoopTicket ticket) {
  // A failure inside the loop ends this recording's loop, not the worker it runs on; the ticket
  // goes with the loop's frame, so the next recording can start its own.
  try {
    co_await run_traffic_loop(std::move(app), std::move(source_id), std::move(is_recording), std::move(frames),
                              universe, std::move(ticket));
  } catch (...) {
    logging::error("pelmoran::dmx", "The DMX traffic loop stopped: {}", current_exception_text());
  }
}

}  // namespace pelmoran::dmx
