// Ends every playback session: each one started before this call stops at its next poll. Lock-free;
// any thread (the command dispatcher calls it on the main thread).
#pragma once

#include <atomic>

#include "audio/stop_generation.h"

namespace pelmoran::audio {

inline void stop_all_audio() { STOP_GENERATION.fetch_add(1, std::memory_order_seq_cst); }

}  // namespace pelmoran::audio
