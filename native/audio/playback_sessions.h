// Playback sessions: "play_audio" reads the playback generation and the clock, hands the call to
// a new detached playback thread and answers at once; the thread (run_playback) takes a voice on
// the device's warm output (audio_host), takes the file from the decoded-audio cache, registers
// the session's live settings in AUDIO_SESSIONS, plays the cached samples in place (the file's
// copy at the output's rate once there is one: resampled_audio.h) through the live filter from
// the position that lines up with the call, and waits until the sound ends,
// the duration has passed or "stop_all_audio" moved the generation on, found by a poll every
// 10 ms that one waiting session runs for all (set-up also stops at its next step once it has). "update_audio_settings"
// replaces a running session's settings.
//
// play_audio and update_audio_settings run on the main thread and never wait for the sound
// (update_audio_settings waits only for the session's write lock, which the audio thread holds
// for one settings refresh at most). run_playback blocks its own thread for the session's life.
// Failures of the playback thread are lines on standard error and error records of the log; the
// page is never told.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "audio/session_settings.h"
#include "platform/core/app_handle.h"
#include "platform/core/result.h"
#include "platform/sync/poisonable.h"

namespace pelmoran::audio {

// Session id to the live settings of the session registered under it.
using AudioSessionMap = std::unordered_map<std::string, SharedAudioSettings>;
// Never destroyed: detached playback threads may still remove their entry while the process exits.
inline sync::PoisonableMutex<AudioSessionMap>& AUDIO_SESSIONS =
    *new sync::PoisonableMutex<AudioSessionMap>();  // NOLINT

struct PlaybackRequest {
  AppHandlePtr app;
  std::string device_id;
  std::string file_path;
  std::string session_id;
  std::optional<double> offset_secs;
  std::optional<double> duration_secs;
  AudioSettings settings;
  std::uint64_t generation = 0;
  std::chrono::steady_clock::time_point start_instant;
};

Result<void> play_audio(AppHandlePtr app, std::string device_id, std::string file_path, std::string session_id,
                        std::optional<double> offset_secs, std::optional<double> duration_secs, AudioSettings settings);

Result<void> update_audio_settings(std::string session_id, AudioSettings settings);

// Starts the spare session threads and makes the spectrum's transform plan in the background, so
// the show's first press pays for neither: on a busy machine the first cue of a press waited 27 ms
// for the plan, and every other cue of the press behind it. Any thread; returns at once.
void prepare_playback();

// The playback thread's body: plays one session to its end.
void run_playback(PlaybackRequest request);

// "PLAY_AUDIO: Session {}, Offset {}, Duration {}" with the start as the shortest decimal that
// reads back (no exponent, no ".0" when whole) and the duration as "Some(4.0)" or "None".
std::string play_audio_start_line(const std::string& session_id, double start, std::optional<double> duration);

// Index of the first sample to play: whole frames of `start` seconds at `rate`, saturated.
std::uint64_t start_sample_index(double start, std::uint32_t rate, std::uint16_t channels);

}  // namespace pelmoran::audio
