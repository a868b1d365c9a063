#include "dmx/dmx_commands.h"

namespace pelmoran::dmx {

struct DmxRecorderState {};

std::shared_ptr<DmxRecorderState> make_dmx_recorder_state() { return std::make_shared<DmxRecorderState>(); }

runtime::Task<Result<void>> send_dmx(std::string, std::uint32_t, std::vector<std::uint8_t>,
                                     std::shared_ptr<DmxRecorderState>) {
  co_return make_error("send_dmx is not available in this build");
}

runtime::Task<Result<void>> start_dmx_record(std::string, std::uint32_t, std::shared_ptr<DmxRecorderState>,
                                             AppHandlePtr) {
  co_return make_error("start_dmx_record is not available in this build");
}

runtime::Task<Result<std::string>> stop_dmx_record(std::shared_ptr<DmxRecorderState>) {
  co_return make_error("stop_dmx_record is not available in this build");
}

}  // namespace pelmoran::dmx
