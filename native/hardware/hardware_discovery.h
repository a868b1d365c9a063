// "get_available_hardware": lists the audio devices, the USB serial ports as DMX interfaces and
// the fixed sample devices. Runs on a runtime worker; may block it while the system is asked.
#pragma once

#include "platform/core/json.h"
#include "platform/core/result.h"

namespace pelmoran::hardware {

Result<Json> get_available_hardware();

}  // namespace pelmoran::hardware
