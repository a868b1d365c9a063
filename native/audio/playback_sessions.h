// Playback sessions: "play_audio" starts one detached playback thread per call and answers at
// once; "update_audio_settings" replaces a running session's live settings. Both are called on
// the main thread and never block on the sound.
#pragma once

#include <optional>
#include <string>

#include "audio/session_settings.h"
#include "platform/core/app_handle.h"
#include "platform/core/result.h"

namespace pelmoran::audio {

Result<void> play_audio(AppHandlePtr app, std::string device_id, std::string file_path, std::string session_id,
                        std::optional<double> offset_secs, std::optional<double> duration_secs,
                        AudioSettings settings);

Result<void> update_audio_settings(std::string session_id, AudioSettings settings);

}  // namespace pelmoran::audio
