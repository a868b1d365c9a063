// OscArg: one typed OSC argument as the page sends it in "args", and its readers.
// Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/core/json.h"
#include "platform/core/result.h"

namespace pelmoran::osc {

struct OscArg {
  std::string type;  // "int", "float", "string" or "boolean"; anything else is refused when sent
  Json value;        // any JSON value; its kind is checked against the type when sent
  bool operator==(const OscArg&) const = default;
};

// An object {"type": string, "value": any} (both required, other keys ignored) or an array
// [type, value].
Result<OscArg> osc_arg_from_json(const Json& value);
// "args": an array of such forms.
Result<std::vector<OscArg>> osc_args_from_json(const Json& value);

}  // namespace pelmoran::osc
