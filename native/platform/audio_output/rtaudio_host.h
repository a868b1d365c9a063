// The one place that chooses the audio backend: RtAudio on PulseAudio. Any thread; each caller
// gets its own host object (RtAudio objects are not shared between threads).
#pragma once

#include <RtAudio.h>

#include <memory>

namespace pelmoran::audio_output {

// Throws RtAudioError when the backend cannot be created.
std::unique_ptr<RtAudio> open_host();

}  // namespace pelmoran::audio_output
