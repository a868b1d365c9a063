// One equaliser section: a second-order filter in transposed direct form II with a memory per
// channel (two channels), and the five cookbook section kinds the equaliser is built from.
// Coefficients are made off the per-sample path; `process` is noexcept, lock- and allocation-free.
// Used by the live filter on the audio output thread.
#pragma once

namespace pelmoran::audio {

enum class SectionKind { LowCut, LowShelf, Peak, HighShelf, HighCut };

struct BiquadCoefficients {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // already divided by a0
};

// The section for a band of `freq` Hz and `gain_db` at `sample_rate` frames per second, in single
// precision. Low and high cut ignore the gain.
BiquadCoefficients section_coefficients(SectionKind kind, float freq, float gain_db, float sample_rate);

struct Biquad {
  BiquadCoefficients c;
  float s1[2] = {0, 0};
  float s2[2] = {0, 0};
  bool active = false;

  // Pass-through and inactive; the memories are kept.
  void bypass() {
    c = BiquadCoefficients{};
    active = false;
  }
  void set(const BiquadCoefficients& coefficients) {
    c = coefficients;
    active = true;
  }
  float process(float x, int channel) noexcept {
    const float y = c.b0 * x + s1[channel];
    s1[channel] = c.b1 * x - c.a1 * y + s2[channel];
    s2[channel] = c.b2 * x - c.a2 * y;
    return y;
  }
};

}  // namespace pelmoran::audio
