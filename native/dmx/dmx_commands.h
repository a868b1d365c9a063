// DMX output and the DMX recorder: "send_dmx", "start_dmx_record" and "stop_dmx_record". They run
// as coroutines on the async runtime's workers and share one DmxRecorderState, which start-up
// hands to the framework as managed state. "send_dmx" blocks its worker for the serial write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/app_handle.h"
#include "platform/core/result.h"
#include "platform/runtime/runtime.h"

namespace pelmoran::dmx {

struct DmxRecorderState;

std::shared_ptr<DmxRecorderState> make_dmx_recorder_state();

// Writes one 512-channel frame (shorter data padded with zeros, longer cut) to the interface
// named by a "serial-" id; any other id answers at once without touching a port. The open port is
// cached until another port is asked for, or until the device is found gone.
runtime::Task<Result<void>> send_dmx(std::string source_id, std::uint32_t universe, std::vector<std::uint8_t> data,
                                     std::shared_ptr<DmxRecorderState> state);
// "Already recording." while a recording runs; otherwise discards the previous frames and starts
// the traffic loop on its own thread.
runtime::Task<Result<void>> start_dmx_record(std::string source_id, std::uint32_t universe,
                                             std::shared_ptr<DmxRecorderState> state, AppHandlePtr app);
// "Not recording." while idle; otherwise ends the recording and reports its frame count.
runtime::Task<Result<std::string>> stop_dmx_record(std::shared_ptr<DmxRecorderState> state);

}  // namespace pelmoran::dmx
