/*
 * Turns gate settings into the values NoiseGate::process works with: the dBFS threshold becomes a
 * linear amplitude, and millisecond times become one-pole smoothing coefficients and hold lengths
 * counted in interleaved samples.
 */
#include "audio/noise_gate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelmoran::audio {
namespace {

constexpr float kShortestTime = 0.001F;  // seconds; a time of 0 would divide by zero

float smoothing(float milliseconds, float samples_per_second) {
  // The coefficient is exp(-1/(seconds·rate)). For example, 10 ms at 96000 samples per second
  // gives exp(-1/960) ≈ 0.99896. Shorter times, including negative ones, are raised to 1 ms.
  return std::exp(-1.0F / (std::max(milliseconds / 1000.0F, kShortestTime) * samples_per_second));
}

// Rounded toward zero, saturated; negative and not-a-number give 0.
std::uint64_t sample_count(float samples) {
  if (!(samples > 0)) return 0;
  // The literal is 2^64; a value at or above it would overflow the cast.
  if (samples >= 18446744073709551616.0F) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(samples);
}

}  // namespace

void NoiseGate::configure(const GateConfig& config, float samples_per_second) noexcept {
  // For example, a threshold of -40 dBFS gives 0.01.
  threshold = std::pow(10.0F, config.threshold / 20.0F);
  attack_coeff = smoothing(config.attack, samples_per_second);
  release_coeff = smoothing(config.release, samples_per_second);
  hold_length = sample_count(config.hold / 1000.0F * samples_per_second);
  active = true;
}

}  // namespace pelmoran::audio
