#include "audio/audio_analysis.h"

namespace pelmoran::audio {

Result<Json> analyze_audio_file(AppHandlePtr, std::string, std::string) {
  return make_error("analyze_audio_file is not available in this build");
}

}  // namespace pelmoran::audio
