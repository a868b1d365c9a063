// The one place that chooses the audio backend of the process (on Linux: the PulseAudio server's
// sinks and sources are the devices, its streams play them).
// Any control thread.
#pragma once

#include "platform/audio_output/audio_host.h"

namespace pelmoran::audio_output {

// The Linux host; created on first use and never destroyed, so detached playback
// threads may still use it while the process exits.
AudioHost& linux_audio_host();

inline AudioHost& audio_host() { return linux_audio_host(); }

}  // namespace pelmoran::audio_output
