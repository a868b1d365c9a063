#include "audio/audio_cache.h"

#include "platform/core/result_macros.h"

namespace pelmoran::audio {

Result<std::shared_ptr<const CachedAudio>> get_cached_audio(const std::string& path) {
  return get_cached_audio(AUDIO_CACHE, path);
}

Result<std::shared_ptr<const CachedAudio>> get_cached_audio(AudioCache& cache, const std::string& path) {
  PELMORAN_TRY(auto guard, cache.lock());
  const auto found = guard->decoded.find(path);
  if (found == guard->decoded.end()) return make_error(kAudioNotCached);
  return found->second;
}

}  // namespace pelmoran::audio
