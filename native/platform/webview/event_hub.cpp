/*
 * Keeps, under one mutex, each event's listener set and a shared atomic count, plus a queue of
 * serialised events. emit drops an event without listeners and appends the rest; only the emit
 * that finds no flush pending schedules one. flush swaps out the whole queue and clears that flag
 * under the lock, then joins and delivers the batch outside it, so an emit during delivery
 * schedules the next flush.
 */
#include "platform/webview/event_hub.h"

namespace pelmoran::webview {

EventHub::EventHub(Scheduler schedule, Deliver deliver)
    : schedule_(std::move(schedule)), deliver_(std::move(deliver)) {}

// Creates the count on first request, even for an event nobody listens to, so a count taken early
// sees later listens; entries are never erased.
EventHub::Count& EventHub::count_of(std::string_view event) {
  auto it = counts_.find(event);
  if (it == counts_.end())
    it = counts_.emplace(std::string(event), std::make_shared<std::atomic<std::uint32_t>>(0)).first;
  return it->second;
}

void EventHub::listen(const std::string& event, std::uint64_t listener) {
  std::lock_guard lock(mutex_);
  auto& listeners = listeners_[event];
  // A duplicate listener id leaves the set, and so the stored count, unchanged.
  listeners.insert(listener);
  count_of(event)->store(static_cast<std::uint32_t>(listeners.size()));
}

void EventHub::unlisten(const std::string& event, std::uint64_t listener) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  it->second.erase(listener);
  count_of(event)->store(static_cast<std::uint32_t>(it->second.size()));
  if (it->second.empty()) listeners_.erase(it);
}

std::size_t EventHub::forget_listeners() {
  std::lock_guard lock(mutex_);
  const std::size_t events = listeners_.size();
  listeners_.clear();
  // Counts are zeroed rather than erased, so every ListenerCount already handed out stays live and
  // reads zero.
  for (auto& [event, count] : counts_) count->store(0);
  return events;
}

ListenerCount EventHub::listener_count(std::string_view event) {
  std::lock_guard lock(mutex_);
  return count_of(event);
}

bool EventHub::has_listeners(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return listeners_.find(event) != listeners_.end();
}

void EventHub::emit(std::string_view event, const Json& payload) {
  if (!has_listeners(event)) return;
  // Serialised on the emitting thread, so the main loop only joins texts.
  std::string item = "{\"event\":" + Json(event).dump(-1, ' ', true, Json::error_handler_t::replace) +
                     ",\"payload\":" + payload.dump(-1, ' ', true, Json::error_handler_t::replace) + "}";
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
    first = !flush_scheduled_;
    flush_scheduled_ = true;
  }
  if (first) schedule_([this] { flush(); });
}

void EventHub::flush() {
  std::vector<std::string> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    flush_scheduled_ = false;
  }
  if (batch.empty()) return;
  // Two queued items {"event":"a",…} and {"event":"b",…} become one text
  // [{"event":"a",…},{"event":"b",…}].
  std::string text = "[";
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i != 0) text += ',';
    text += batch[i];
  }
  text += ']';
  deliver_(text);
}

}  // namespace pelmoran::webview
