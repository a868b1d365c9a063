#include "audio/audio_cache.h"

namespace pelmoran::audio {

Result<std::shared_ptr<const CachedAudio>> get_cached_audio(const std::string&) {
  return make_error("Audio not found in memory cache. Analysis must run first.");
}

}  // namespace pelmoran::audio
