// Events from the native side to the page. `emit` may be called from any thread and never waits
// on the page: an event with a listener is queued in emission order, and the first event of an
// empty queue schedules one flush on the main loop, which hands the whole queue to the page as
// one batch (so a thousand events a second cost a few evaluations, not a thousand).
// Events nobody listens to are dropped at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
  bool has_listeners(std::string_view event) const;

  void emit(std::string_view event, const Json& payload);
  // Main thread: delivers everything queued so far, in order.
  void flush();

 private:
  Scheduler schedule_;
  Deliver deliver_;
  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
  std::vector<std::string> queue_;  // one serialised {"event","payload"} object each
  bool flush_scheduled_ = false;
};

}  // namespace pelmoran::webview
