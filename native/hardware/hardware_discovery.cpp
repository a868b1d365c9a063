#include "hardware/hardware_discovery.h"

namespace pelmoran::hardware {

Result<Json> get_available_hardware() {
  return make_error("get_available_hardware is not available in this build");
}

}  // namespace pelmoran::hardware
