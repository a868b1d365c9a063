// The one place that chooses the audio backend: RtAudio on PulseAudio. Any thread; each caller
// gets its own host object (RtAudio objects are not shared between threads).
#pragma once

#include <RtAudio.h>

#include <memory>
#include <mutex>

namespace pelmoran::audio_output {

// Throws RtAudioError when the backend cannot be created.
std::unique_ptr<RtAudio> open_host();

// RtAudio 5.2's PulseAudio backend keeps the main loop of its device probe in process-wide
// variables: two probes at once hang one of them for good (measured with two sessions starting
// together). Hold this lock around every host call that may probe or touch the server
// (creating the host, listing devices, opening and closing streams). Never on the audio thread.
std::mutex& host_lock();

}  // namespace pelmoran::audio_output
