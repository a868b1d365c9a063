// DmxRecorderState: what the DMX commands and the traffic loop share. The recorder's fields are
// each their own reference-counted object, so a loop keeps the fields it needs after its command
// has ended. `is_recording` is atomic; `source_id`, `universe` and `frames` are reached only
// under their own FIFO async lock, and nobody holds two of these locks at once; `output_port` is
// reached only by "send_dmx", on its lane (dmx_commands.h). Any worker thread, and the traffic
// loop's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "enttec/enttec_messages.h"
#include "enttec/enttec_port.h"
#include "platform/runtime/runtime.h"

namespace pelmoran::dmx {

template <class T>
struct AsyncLocked {
  AsyncLocked() = default;
  explicit AsyncLocked(T initial) : value(std::move(initial)) {}
  runtime::AsyncMutex lock;
  T value{};
};

struct RecordedFrame {
  std::uint64_t elapsed_ms = 0;  // from the start of the traffic loop to the frame's completion
  enttec::DmxFrame data{};
};

struct CachedPort {
  std::string name;
  enttec::EnttecPort port;
};

// Keeps a single traffic loop: every start takes the next recording number, and a loop whose
// number is no longer current ends at its next check. `running` is held by the live loop, so a
// new loop starts only once the previous one has let go of everything (its serial port too).
struct RecordingLoop {
  std::atomic<std::uint64_t> current{0};
  runtime::AsyncMutex running;
};

struct DmxRecorderState {
  std::shared_ptr<std::atomic<bool>> is_recording = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<AsyncLocked<std::optional<std::string>>> source_id =
      std::make_shared<AsyncLocked<std::optional<std::string>>>();
  std::shared_ptr<AsyncLocked<std::uint32_t>> universe = std::make_shared<AsyncLocked<std::uint32_t>>(1U);
  std::shared_ptr<AsyncLocked<std::vector<RecordedFrame>>> frames =
      std::make_shared<AsyncLocked<std::vector<RecordedFrame>>>();
  std::optional<CachedPort> output_port;

  std::shared_ptr<RecordingLoop> loop = std::make_shared<RecordingLoop>();
};

}  // namespace pelmoran::dmx
