// The process-wide store of decoded audio, keyed by the exact path text. Filled by analysis,
// read by playback; entries are immutable and never removed. Any thread. The store's lock is held
// only to look a path up or to insert one, never during a decode, so a lookup never waits for
// another file's decode.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/result.h"
#include "platform/sync/poisonable.h"

namespace pelmoran::audio {

struct CachedAudio {
  std::vector<std::int16_t> samples;  // interleaved, channel 0 first in each frame
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
};

inline constexpr const char* kAudioNotCached = "Audio not found in memory cache. Analysis must run first.";

// A decode under way; `finished` is ready once its outcome is in the store (or it failed).
struct DecodeInProgress {
  std::promise<void> done;
  std::shared_future<void> finished = done.get_future().share();
};

// Path texts (compared exactly: no case folding, no path normalisation) to their decoded audio,
// and the paths being decoded right now, so that one path is decoded by one caller at a time.
struct AudioCacheEntries {
  std::unordered_map<std::string, std::shared_ptr<const CachedAudio>> decoded;
  std::unordered_map<std::string, std::shared_ptr<DecodeInProgress>> decoding;
};
using AudioCache = sync::PoisonableMutex<AudioCacheEntries>;

// Never destroyed, so detached playback threads may still look up while the process exits.
inline AudioCache& AUDIO_CACHE = *new AudioCache();  // NOLINT: process-wide by design

// The path's decoded audio, or "Audio not found in memory cache. Analysis must run first." /
// "Mutex poisoned". Holds the lock only for the lookup.
Result<std::shared_ptr<const CachedAudio>> get_cached_audio(const std::string& path);
Result<std::shared_ptr<const CachedAudio>> get_cached_audio(AudioCache& cache, const std::string& path);

}  // namespace pelmoran::audio
