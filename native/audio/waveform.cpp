/*
 * Turns interleaved 16-bit samples into display data. audio_duration_secs gives the length in
 * seconds, and block_peaks reduces the samples to one peak per 5 ms block. waveform_point_count
 * picks how many points a duration gets, and waveform_points spreads or folds the peaks onto that
 * many points. A caller passes the block_peaks output and the point count to waveform_points; no
 * state is shared between calls.
 */
#include "audio/waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pelmoran::audio {
namespace {
constexpr float kInt16Scale = 1.0f / 32768.0f;
constexpr std::uint64_t kBlocksPerSecond = 200;  // 5 ms
constexpr double kPointsPerSecond = 100;         // 10 ms
}  // namespace

double audio_duration_secs(std::size_t sample_count, std::uint16_t channels, std::uint32_t sample_rate) {
  // Widening to 64 bits before the multiply keeps rate × channels from wrapping; 44100 × 2 =
  // 88200, so 264600 samples give 3.0 s.
  const std::uint64_t per_second =
      std::uint64_t{std::max<std::uint32_t>(sample_rate, 1)} * std::max<std::uint16_t>(channels, 1);
  return static_cast<double>(sample_count) / static_cast<double>(per_second);
}

std::vector<float> block_peaks(std::span<const std::int16_t> samples, std::uint16_t channels,
                               std::uint32_t sample_rate) {
  // One 5 ms block of interleaved samples: 2 × 44100 / 200 = 441. A rate under 200 Hz would give 0
  // and an endless loop, hence the floor of 1.
  const std::size_t block = std::max<std::uint64_t>(std::uint64_t{channels} * sample_rate / kBlocksPerSecond, 1);
  std::vector<float> peaks;
  peaks.reserve((samples.size() + block - 1) / block);
  for (std::size_t start = 0; start < samples.size(); start += block) {
    const auto part = samples.subspan(start, std::min(block, samples.size() - start));
    int largest = 0;
    // abs is taken on int because -32768 has no int16 opposite; it then scales to exactly 1.0.
    for (const std::int16_t s : part) largest = std::max(largest, std::abs(int{s}));
    peaks.push_back(static_cast<float>(largest) * kInt16Scale);
  }
  return peaks;
}

std::size_t waveform_point_count(double duration_secs) {
  const double points = std::floor(duration_secs * kPointsPerSecond);
  // Written as a negated compare so that NaN, which compares false, also falls back to the
  // minimum.
  if (!(points >= static_cast<double>(kMinWaveformPoints))) return kMinWaveformPoints;
  // Clamped before the cast, since infinity or 1e300 cannot be converted to size_t.
  if (points >= static_cast<double>(kMaxWaveformPoints)) return kMaxWaveformPoints;
  return static_cast<std::size_t>(points);
}

std::vector<float> waveform_points(std::span<const float> peaks, std::size_t points) {
  std::vector<float> values(points, 0.0f);
  if (peaks.empty()) return values;
  const std::size_t count = peaks.size();
  const double ratio = static_cast<double>(count) / static_cast<double>(points);
  for (std::size_t l = 0; l < points; ++l) {
    // With 600 peaks on 500 points the ratio is 1.2, so point 4 spans floor(4.8)=4 to floor(6.0)=6
    // and takes two peaks. With a ratio under 1, end is raised to first+1 and one peak repeats
    // over neighbouring points.
    const auto first = static_cast<std::size_t>(std::floor(ratio * static_cast<double>(l)));
    if (first >= count) continue;
    const auto end =
        std::min(std::max(static_cast<std::size_t>(std::floor(ratio * static_cast<double>(l + 1))), first + 1), count);
    // The clamp at 0 keeps a negative peak from showing below the axis.
    values[l] = std::max(0.0f, *std::max_element(peaks.begin() + first, peaks.begin() + end));
  }
  return values;
}

}  // namespace pelmoran::audio
