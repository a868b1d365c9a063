// The traffic loop's built-in frame sources: the "dmx-loop-1" triangle on channel 5 and the
// sine/cosine/random pattern of the other sample sources. Pure apart from the thread-local
// random bytes; any thread.
#pragma once

#include <cstdint>

#include "enttec/enttec_messages.h"

namespace pelmoran::dmx {

// A channel value from a 32-bit result: clamped to 0..255, truncated toward zero.
std::uint8_t channel_value(float level);

// Channel 5's level at a tick: rises over 220 ticks to 255 and falls back over the next 220.
std::uint8_t triangle_level(std::uint64_t tick);

// Writes channels 1-3 from t (seconds since the loop started) and channels 11-13 with random
// bytes; leaves every other channel as it is.
void write_synthetic_pattern(enttec::DmxFrame& frame, float t);

}  // namespace pelmoran::dmx
