// Test support: an application handle that keeps every emitted event, for tests of code that
// emits events from other threads. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/app_handle.h"

namespace pelmoran::test_support {

class RecordingAppHandle final : public AppHandle {
 public:
  struct Event {
    std::string name;
    Json payload;
  };

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // True once at least `count` events have arrived.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }

 protected:
  void emit_impl(std::string_view name, const Json& payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), payload});
    }
    arrived_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Event> events_;
};

}  // namespace pelmoran::test_support
