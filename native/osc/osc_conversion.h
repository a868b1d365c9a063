// Turns the page's typed OSC arguments into encoder values: "int", "float", "string" and
// "boolean", with values of the wrong JSON kind left out. Pure; any thread.
#pragma once

#include <vector>

#include "osc/osc_arg.h"
#include "osc/osc_encoder.h"
#include "platform/core/result.h"

namespace pelmoran::osc {

// Fails with "Unsupported OSC argument type: {}" at the first argument of an unknown type.
Result<std::vector<OscValue>> convert_osc_args(const std::vector<OscArg>& args);

}  // namespace pelmoran::osc
