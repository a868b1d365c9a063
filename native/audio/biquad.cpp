/*
 * Turns one band's frequency, gain and sample rate into normalised second-order coefficients for
 * an equaliser section. Every kind starts from the angle w0 = 2π·freq/rate and its cosine and
 * sine; the shelves and the peak also use a = 10^(gain_db/40). The five numerators and
 * denominators are finally divided by a0, so Biquad::process never needs a0.
 */
#include "audio/biquad.h"

#include <cmath>

namespace pelmoran::audio {
namespace {
constexpr float kTwoPi = 6.2831855F;
constexpr float kSqrt2 = 1.4142135F;
}  // namespace

BiquadCoefficients section_coefficients(SectionKind kind, float freq, float gain_db, float sample_rate) {
  const float w0 = kTwoPi * freq / sample_rate;
  const float c = std::cos(w0);
  const float s = std::sin(w0);
  // For gain_db 0, a is 1 and the peak's numerator equals its denominator, so it passes the signal
  // unchanged; gain_db 6 gives a ≈ 1.41.
  const float a = std::pow(10.0F, gain_db / 40.0F);
  // These start as pass-through, which is also what a kind outside the five cases returns.
  float b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
  switch (kind) {
    case SectionKind::LowCut: {
      // This is s/(2Q) with Q = 1/√2; high cut uses the same value.
      const float alpha = s * 0.5F * kSqrt2;
      b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
      a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
    }
    case SectionKind::LowShelf: {
      // The shelf slope term √a·s·√2 is shared by both shelves and grows with the gain through √a.
      const float beta = std::sqrt(a) * s * kSqrt2;
      b0 = a * ((a + 1) - (a - 1) * c + beta);
      b1 = 2 * a * ((a - 1) - (a + 1) * c);
      b2 = a * ((a + 1) - (a - 1) * c - beta);
      a0 = (a + 1) + (a - 1) * c + beta;
      a1 = -2 * ((a - 1) + (a + 1) * c);
      a2 = (a + 1) + (a - 1) * c - beta;
      break;
    }
    case SectionKind::Peak: {
      // The peak uses s/2, that is Q = 1, and moves its gain between numerator (alpha·a) and
      // denominator (alpha/a).
      const float alpha = s * 0.5F;
      b0 = 1 + alpha * a, b1 = -2 * c, b2 = 1 - alpha * a;
      a0 = 1 + alpha / a, a1 = -2 * c, a2 = 1 - alpha / a;
      break;
    }
    case SectionKind::HighShelf: {
      const float beta = std::sqrt(a) * s * kSqrt2;
      b0 = a * ((a + 1) + (a - 1) * c + beta);
      b1 = -2 * a * ((a - 1) + (a + 1) * c);
      b2 = a * ((a + 1) + (a - 1) * c - beta);
      a0 = (a + 1) - (a - 1) * c + beta;
      a1 = 2 * ((a - 1) - (a + 1) * c);
      a2 = (a + 1) - (a - 1) * c - beta;
      break;
    }
    case SectionKind::HighCut: {
      const float alpha = s * 0.5F * kSqrt2;
      b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
      a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
    }
  }
  // a0 is left out of the result because every other term has already been divided by it.
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace pelmoran::audio
