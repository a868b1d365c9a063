// Decoded files at the rates the outputs play at: each file is resampled once per output rate
// (RateConverter, the player's own resampler), off the audio thread on a background thread of its
// own, and the copy is kept beside the decoded audio for the life of the process (2 bytes a
// sample: 11.5 MB a minute of stereo at 48 kHz). A session plays its file's copy when there is one,
// so its voice costs the audio thread no more than a file made at that rate.
//
// A cue never waits for a copy. Until it is made (the first cue of a file at a rate, or one
// pressed while the copy is being made) the session plays the file itself and the player converts
// it as it plays, in the same quality at a higher cost. The first use of a rate has every cached
// file resampled to it, the cued file first, and every file analysed afterwards too.
//
// Threads: any control thread; nothing here waits for a resampling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/audio_cache.h"
#include "platform/core/result.h"

namespace pelmoran::audio {

// The file at `rate`: the file itself at its own rate; its copy at `rate` once made; otherwise
// none, and the copy (with those of every cached file, when `rate` is new) is being made.
std::shared_ptr<const CachedAudio> audio_at_rate(const std::shared_ptr<const CachedAudio>& file, std::uint32_t rate);

// A newly cached file is resampled to each rate in use.
void resample_to_rates_in_use(const std::shared_ptr<const CachedAudio>& file);

// How many copies were made so far, and how many are queued or being made (for tests and
// diagnostics).
std::uint64_t resampled_copies_made();
std::size_t resampled_copies_pending();

// The whole file resampled to `rate`, on the calling thread (the background thread's job).
Result<std::shared_ptr<const CachedAudio>> resample_audio(const CachedAudio& file, std::uint32_t rate);

}  // namespace pelmoran::audio
