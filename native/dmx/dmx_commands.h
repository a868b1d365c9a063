// DMX output and the DMX recorder: "send_dmx", "start_dmx_record" and "stop_dmx_record". They
// share one DmxRecorderState, which start-up hands to the framework as managed state.
// "start_dmx_record" and "stop_dmx_record" run as coroutines on the async runtime's workers.
//
// "send_dmx" writes are ordered by one thing, send_dmx_lane(): every call is spawned there, which
// fixes its place at the spawn, on the caller's thread, and the lane runs its calls one at a
// time, each whole, since send_dmx never suspends. So frames reach the wire in the order the calls
// arrived, and the output port cache needs no lock of its own. The port's own lock only keeps a
// message whole against other holders of the same port, and no one else holds this one.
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

// The lane every "send_dmx" call runs on.
runtime::Lane& send_dmx_lane();

// Writes one 512-channel frame (shorter data padded with zeros, longer cut) to the interface
// named by a "serial-" id; any other id answers at once without touching a port. The open port is
// cached until another port is asked for, or until the device is found gone. Blocks its thread
// for the open and the serial write; only from a task on send_dmx_lane().
Result<void> send_dmx(const std::string& source_id, std::uint32_t universe, const std::vector<std::uint8_t>& data,
                      DmxRecorderState& state);
// "Already recording." while a recording runs; otherwise discards the previous frames and starts
// the traffic loop on its own thread.
runtime::Task<Result<void>> start_dmx_record(std::string source_id, std::uint32_t universe,
                                             std::shared_ptr<DmxRecorderState> state, AppHandlePtr app);
// "Not recording." while idle; otherwise ends the recording and reports its frame count.
runtime::Task<Result<std::string>> stop_dmx_record(std::shared_ptr<DmxRecorderState> state);

}  // namespace pelmoran::dmx
