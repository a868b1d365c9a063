// The display waveform of decoded audio: the length in seconds, peaks over 5 ms blocks, and the
// mapping of those peaks onto one point per 10 ms (500 to 60000 points). Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pelmoran::audio {

inline constexpr std::size_t kMinWaveformPoints = 500;
inline constexpr std::size_t kMaxWaveformPoints = 60000;

// Seconds of `sample_count` interleaved samples; a rate or channel count of 0 counts as 1.
double audio_duration_secs(std::size_t sample_count, std::uint16_t channels, std::uint32_t sample_rate);

// The largest |s| / 32768 of each block of max(channels × rate / 200, 1) samples; the last block
// may be shorter.
std::vector<float> block_peaks(std::span<const std::int16_t> samples, std::uint16_t channels,
                               std::uint32_t sample_rate);

// One point per 10 ms, clamped to [500, 60000].
std::size_t waveform_point_count(double duration_secs);

// `points` values: each the largest of the peaks that fall on it, a peak repeated over neighbouring
// points when there are fewer peaks than points; all zero without peaks.
std::vector<float> waveform_points(std::span<const float> peaks, std::size_t points);

}  // namespace pelmoran::audio
