// The process-wide store of decoded audio, keyed by the exact path text. Filled by analysis,
// read by playback; entries are immutable and never removed. Any thread. The store's lock is held
// only to look a path up or to insert one, never during a decode, so a lookup never waits for
// another file's decode; a cue that must have its own file waits for that file's analysis only
// (await_cached_audio).
#pragma once

#include <cstdint>
#include <functional>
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
// the paths being decoded right now, so that one path is decoded by one caller at a time, and
// the analyses asked for and not yet ended (queued or running), so that a cue pressed before its
// file's analysis had its turn waits for it too.
struct AudioCacheEntries {
  std::unordered_map<std::string, std::shared_ptr<const CachedAudio>> decoded;
  std::unordered_map<std::string, std::shared_ptr<DecodeInProgress>> decoding;
  std::unordered_multimap<std::string, std::shared_ptr<DecodeInProgress>> requested;
};
using AudioCache = sync::PoisonableMutex<AudioCacheEntries>;

// Never destroyed, so detached playback threads may still look up while the process exits.
inline AudioCache& AUDIO_CACHE = *new AudioCache();  // NOLINT: process-wide by design

// The path's decoded audio, or "Audio not found in memory cache. Analysis must run first." /
// "Mutex poisoned". Holds the lock only for the lookup.
Result<std::shared_ptr<const CachedAudio>> get_cached_audio(const std::string& path);
Result<std::shared_ptr<const CachedAudio>> get_cached_audio(AudioCache& cache, const std::string& path);

// As get_cached_audio, but while an analysis of the path is asked for or running, waits for it
// to end and looks again; so it fails with the not-found text only once no analysis of the path
// is left, and a failed decode fails the wait. `stopped` is asked every 10 ms: once it answers
// true the wait ends with the lookup of that moment. Blocks the calling thread; never waits for
// another path.
Result<std::shared_ptr<const CachedAudio>> await_cached_audio(const std::string& path,
                                                              const std::function<bool()>& stopped);
Result<std::shared_ptr<const CachedAudio>> await_cached_audio(AudioCache& cache, const std::string& path,
                                                              const std::function<bool()>& stopped);

// Marks an analysis of `path` as asked for from its construction to its destruction (whether or
// not it ran), so that await_cached_audio waits for it. A poisoned cache marks nothing.
class AnalysisRequest {
 public:
  AnalysisRequest(AudioCache& cache, std::string path);
  AnalysisRequest(const AnalysisRequest&) = delete;
  AnalysisRequest& operator=(const AnalysisRequest&) = delete;
  ~AnalysisRequest();

 private:
  AudioCache& cache_;
  std::string path_;
  std::shared_ptr<DecodeInProgress> progress_;
};

}  // namespace pelmoran::audio
