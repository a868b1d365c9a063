// "analyze_audio_file": decodes a sound file into the process-wide cache (once per path) and
// answers its duration and peak waveform. Runs on a runtime worker and blocks it while decoding.
#pragma once

#include <string>

#include "platform/core/app_handle.h"
#include "platform/core/json.h"
#include "platform/core/result.h"

namespace pelmoran::audio {

Result<Json> analyze_audio_file(AppHandlePtr window, std::string id, std::string path);

}  // namespace pelmoran::audio
