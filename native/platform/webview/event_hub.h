// Events from the native side to the page. `emit` may be called from any thread and never waits
// on the page: an event with a listener is queued in emission order, and the first event of an
// empty queue schedules one flush on the main loop, which hands the whole queue to the page as
// one batch (so a thousand events a second cost a few evaluations, not a thousand).
// Events nobody listens to are dropped at once. Each event's listener count is also kept in an
// atomic that emitters may hold and read without the hub's lock; a page that goes away (reload,
// navigation) takes all its listeners with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/app_handle.h"
#include "platform/core/json.h"

namespace pelmoran::webview {

class EventHub {
 public:
  // Arranges for `flush` to run later on the main thread; called from the emitting thread.
  using Scheduler = std::function<void(std::function<void()> flush)>;
  // Receives one batch on the main thread: a JSON array of {"event", "payload"} objects, ASCII only.
  using Deliver = std::function<void(const std::string& batch)>;

  EventHub(Scheduler schedule, Deliver deliver);

  void listen(const std::string& event, std::uint64_t listener);
  void unlisten(const std::string& event, std::uint64_t listener);
  // Main thread, when the page that listened is gone: no listener is left. Gives how many events
  // had listeners.
  std::size_t forget_listeners();
  bool has_listeners(std::string_view event) const;
  // Any thread; the count follows every later change.
  ListenerCount listener_count(std::string_view event);

  void emit(std::string_view event, const Json& payload);
  // Main thread: delivers everything queued so far, in order.
  void flush();

 private:
  Scheduler schedule_;
  Deliver deliver_;
  using Count = std::shared_ptr<std::atomic<std::uint32_t>>;
  Count& count_of(std::string_view event);  // under mutex_

  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
  std::map<std::string, Count, std::less<>> counts_;  // kept once made, so holders stay valid
  std::vector<std::string> queue_;                    // one serialised {"event","payload"} object each
  bool flush_scheduled_ = false;
};

// The application handle over a hub: emits through it and reads its listener counts.
class EventHubHandle final : public AppHandle {
 public:
  explicit EventHubHandle(std::shared_ptr<EventHub> hub) : hub_(std::move(hub)) {}

 protected:
  void emit_impl(std::string_view event, const Json& payload) override { hub_->emit(event, payload); }
  ListenerCount listener_count_impl(std::string_view event) override { return hub_->listener_count(event); }

 private:
  std::shared_ptr<EventHub> hub_;
};

}  // namespace pelmoran::webview
