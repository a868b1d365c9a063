// AppHandle: emits a named event with a JSON payload to every listener of the page, and tells
// how many listeners an event has, so that costly events are made only while someone listens.
// Implemented by the desktop shell; clones are shared pointers and may be used from any thread.
// emit never blocks on the page: the shell queues the event for its main loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/core/json.h"

namespace pelmoran {

// The live number of page listeners of one event. Reading it is one atomic load, without a lock:
// fit for the audio thread. Valid for as long as it is held.
using ListenerCount = std::shared_ptr<const std::atomic<std::uint32_t>>;

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  void emit(std::string_view event, const Json& payload) { emit_impl(event, payload); }
  // May wait briefly for the shell's listener table: ask once, then read the count.
  ListenerCount listener_count(std::string_view event) { return listener_count_impl(event); }

 protected:
  virtual void emit_impl(std::string_view event, const Json& payload) = 0;
  // A handle that keeps no listener table reports one listener for every event, so it is sent
  // everything.
  virtual ListenerCount listener_count_impl(std::string_view) {
    static const std::atomic<std::uint32_t> kOne{1};
    return ListenerCount(ListenerCount(), &kOne);
  }
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace pelmoran
