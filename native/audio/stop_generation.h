// The playback generation: "stop_all_audio" raises it, and every playback session started in an
// older generation ends at its next poll. Lock-free; any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace pelmoran::audio {

inline std::atomic<std::uint64_t> STOP_GENERATION{0};  // NOLINT: process-wide by design

}  // namespace pelmoran::audio
