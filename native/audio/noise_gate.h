// The noise gate of the live filter: a one-pole envelope follower that opens towards gain 1 while
// the envelope is above the threshold (and for a hold time after), and closes towards 0 otherwise.
// One envelope and one gain serve all channels. `configure` runs at a settings refresh,
// `process` per sample; both on the audio output thread, noexcept, no allocation.
#pragma once

#include <cstdint>

#include "audio/filter_settings.h"

namespace pelmoran::audio {

struct NoiseGate {
  bool active = false;
  float threshold = 0;  // linear, 1.0 = full scale
  float attack_coeff = 0;
  float release_coeff = 0;
  std::uint64_t hold_length = 0;  // in samples of the interleaved stream
  std::uint64_t hold_counter = 0;
  float envelope = 0;
  float gain = 1;

  // `samples_per_second` is channels x rate: times count in interleaved samples. Envelope, hold
  // counter and gain carry over.
  void configure(const GateConfig& config, float samples_per_second) noexcept;
  void disable() noexcept {
    active = false;
    gain = 1;
  }

  float process(float x) noexcept {
    const float level = x < 0 ? -x : x;
    const float k = envelope < level ? attack_coeff : release_coeff;
    envelope = envelope * k + (1 - k) * level;
    if (envelope > threshold) {
      hold_counter = hold_length;
      gain = attack_coeff * gain + (1 - attack_coeff);
    } else if (hold_counter > 0) {
      --hold_counter;
      gain = attack_coeff * gain + (1 - attack_coeff);
    } else {
      gain = release_coeff * gain;
    }
    return x * gain;
  }
};

}  // namespace pelmoran::audio
