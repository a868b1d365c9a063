// The process-wide store of decoded audio, keyed by the exact path text. Filled by analysis,
// read by playback; entries are immutable and never removed. Any thread; lookups wait while an
// analysis holds the store's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace pelmoran::audio {

struct CachedAudio {
  std::vector<std::int16_t> samples;  // interleaved, channel 0 first in each frame
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
};

// The path's decoded audio, or "Audio not found in memory cache. Analysis must run first." /
// "Mutex poisoned".
Result<std::shared_ptr<const CachedAudio>> get_cached_audio(const std::string& path);

}  // namespace pelmoran::audio
