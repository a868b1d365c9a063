// The DMX traffic loop: one frame every 22 ms from the recording's source, appended to `frames`
// and pushed as "dmx_traffic_update". After a stall it sends one frame at once and then keeps its
// old rhythm: missed ticks are dropped, not sent as a burst of stale frames. A detached coroutine
// on a thread of its own (start_dmx_record spawns it there; the thread runs real-time where the
// system grants it), which it blocks for each serial read (at least one 10 ms time-out on a
// silent line); it never waits for the runtime's workers. It ends at its first check after its
// own recording has stopped or been replaced.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "dmx/dmx_recorder_state.h"
#include "platform/core/app_handle.h"
#include "platform/runtime/runtime.h"

namespace pelmoran::dmx {

inline constexpr std::chrono::milliseconds kTickPeriod{22};
// After a hang-up the loop tries its port again no more often than this.
inline constexpr std::chrono::seconds kReopenInterval{1};

struct LoopTicket {
  std::shared_ptr<RecordingLoop> loop;
  std::uint64_t number = 0;         // this recording's number
  runtime::AsyncMutex::Guard held;  // the one-loop lock, released when the loop ends
};

runtime::Task<> dmx_record_loop(AppHandlePtr app, std::string source_id,
                                std::shared_ptr<std::atomic<bool>> is_recording,
                                std::shared_ptr<AsyncLocked<std::vector<RecordedFrame>>> frames, std::uint32_t universe,
                                LoopTicket ticket);

}  // namespace pelmoran::dmx
