#include "audio/playback_sessions.h"

namespace pelmoran::audio {

// Sound output is not part of this build yet: say so rather than pretend to play.
Result<void> play_audio(AppHandlePtr, std::string, std::string, std::string, std::optional<double>,
                        std::optional<double>, AudioSettings) {
  return make_error("play_audio is not available in this build");
}

Result<void> update_audio_settings(std::string, AudioSettings) {
  return make_error("update_audio_settings is not available in this build");
}

}  // namespace pelmoran::audio
