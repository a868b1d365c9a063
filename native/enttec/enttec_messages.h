// The interface's wire messages: writing one DMX output frame (label 6) and reading one
// received-DMX packet (label 5). Both hold the port lock for the whole message and block their
// thread: a write for one whole-write, a read for at least one 10 ms time-out on a silent line
// and up to about 90 ms on a line of garbage. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "enttec/enttec_port.h"
#include "platform/core/result.h"

namespace pelmoran::enttec {

inline constexpr std::size_t kDmxChannels = 512;
using DmxFrame = std::array<std::uint8_t, kDmxChannels>;

// Writes the 518-byte output message; the error is the write's own text.
Result<void> send_dmx_frame(const EnttecPort& port, const DmxFrame& frame);

// One received packet's channel values (status byte and start code dropped), or nothing on any
// failure: time-out, no start byte within 1024 bytes, wrong label, bad length, wrong end byte.
// Data lengths 1 and 2 give an empty sequence.
std::optional<std::vector<std::uint8_t>> read_dmx_packet(const EnttecPort& port);

}  // namespace pelmoran::enttec
