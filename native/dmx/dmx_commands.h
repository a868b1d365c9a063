// DMX output and the DMX recorder: "send_dmx", "start_dmx_record" and "stop_dmx_record". They run
// as coroutines on the async runtime and share one DmxRecorderState, which start-up hands to the
// framework as managed state.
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

runtime::Task<Result<void>> send_dmx(std::string source_id, std::uint32_t universe, std::vector<std::uint8_t> data,
                                     std::shared_ptr<DmxRecorderState> state);
runtime::Task<Result<void>> start_dmx_record(std::string source_id, std::uint32_t universe,
                                             std::shared_ptr<DmxRecorderState> state, AppHandlePtr app);
runtime::Task<Result<std::string>> stop_dmx_record(std::shared_ptr<DmxRecorderState> state);

}  // namespace pelmoran::dmx
