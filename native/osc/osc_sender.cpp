#include "osc/osc_sender.h"

namespace pelmoran::osc {

Result<void> send_osc_message(std::string, std::uint16_t, std::string, std::vector<OscArg>) {
  return make_error("send_osc_message is not available in this build");
}

}  // namespace pelmoran::osc
