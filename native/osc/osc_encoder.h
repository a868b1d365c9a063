// OSC 1.0 message encoder: address pattern plus 32-bit integer, 32-bit float, string and boolean
// arguments, written as one packet (NUL-padded strings aligned to 4 bytes, a type-tag string
// beginning with ",", big-endian numbers). Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/result.h"

namespace pelmoran::osc {

// One encoded argument: i, f, s, or T/F (a boolean carries no data, only its tag).
using OscValue = std::variant<std::int32_t, float, std::string, bool>;

struct OscMessage {
  std::string address;  // written unchanged, not validated
  std::vector<OscValue> args;
};

// Fails only when a string cannot be written as an OSC string (it holds a NUL byte).
Result<std::vector<std::uint8_t>> encode_osc_message(const OscMessage& message);

}  // namespace pelmoran::osc
