#include "platform/logging/log.h"

#include <atomic>

namespace pelmoran::logging {
namespace {

// The sink lives for the rest of the process once installed, so readers need no reference count.
std::atomic<Sink*> g_sink{nullptr};
std::atomic<int> g_max_level{static_cast<int>(LevelFilter::Off)};

}  // namespace

bool set_sink(std::unique_ptr<Sink> sink) {
  Sink* expected = nullptr;
  if (!g_sink.compare_exchange_strong(expected, sink.get())) return false;
  sink.release();  // owned by the process from now on
  return true;
}

void set_max_level(LevelFilter filter) { g_max_level.store(static_cast<int>(filter)); }

LevelFilter max_level() { return static_cast<LevelFilter>(g_max_level.load()); }

bool level_enabled(Level level) { return static_cast<int>(level) <= g_max_level.load(std::memory_order_relaxed); }

void write(Level level, std::string_view target, std::string_view message) {
  if (!level_enabled(level)) return;
  Sink* sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr || !sink->enabled(level, target)) return;
  sink->write(Record{level, target, message});
}

}  // namespace pelmoran::logging
