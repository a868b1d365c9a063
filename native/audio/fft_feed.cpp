#include "audio/fft_feed.h"

#include <algorithm>
#include <cmath>

namespace pelmoran::audio {
namespace {

constexpr float kTwoPi = 6.2831855F;
constexpr float kInverseSize = 0.0001220703125F;   // 1/8192
constexpr float kMagnitudeScale = 0.00048828125F;  // 1/2048
constexpr float kFloorDb = 80.0F;

// The four-term Blackman-Harris window over 8192 points with the divisor 8191. The same for
// every feed, made once.
const std::array<float, SpectrumFeed::kSize>& window() {
  static const auto table = [] {
    std::array<float, SpectrumFeed::kSize> w{};
    for (std::size_t j = 0; j < w.size(); ++j) {
      const float t = static_cast<float>(j) * kTwoPi / 8191.0F;
      w[j] = 0.35875F - 0.48829F * std::cos(t) + 0.14128F * std::cos(2 * t) - 0.01168F * std::cos(3 * t);
    }
    return w;
  }();
  return table;
}

// A bin's level on the 0..1 scale from its squared magnitude: -80 dB and below give 0, 0 dB 1.
float level(float power) {
  const float a = std::min(std::sqrt(power) * kMagnitudeScale, 1.0F);
  return a > 0.0001F ? std::clamp((20.0F * std::log10(a) + kFloorDb) / kFloorDb, 0.0F, 1.0F) : 0.0F;
}

float bin_position(float freq, float nyquist) {
  return std::clamp(freq * static_cast<float>(SpectrumFeed::kLevels) / nyquist, 1.0F, 4095.0F);
}

}  // namespace

SpectrumFeed::SpectrumFeed(AppHandlePtr app, std::string session_id, std::uint32_t sample_rate) : plan_(kSize) {
  (void)window();
  // The band edges depend only on the rate: computed once here rather than at every step.
  const float nyquist = static_cast<float>(sample_rate) * 0.5F;
  for (std::size_t j = 0; j < kSpectrumBands; ++j) {
    const float band = static_cast<float>(j);
    const float f_lo = 20.0F * std::pow(1000.0F, std::max((band - 0.5F) / 63.0F, 0.0F));
    const float f_hi = 20.0F * std::pow(1000.0F, std::min((band + 0.5F) / 63.0F, 1.0F));
    spans_[j] = {bin_position(f_lo, nyquist), bin_position(f_hi, nyquist)};
  }
  if (!app) return;
  listeners_ = app->listener_count(kFftDataEvent);
  mailbox_ = open_spectrum_mailbox(std::move(app), std::move(session_id));
}

SpectrumFeed::~SpectrumFeed() {
  if (mailbox_) mailbox_->close();
}

const SpectrumBands& SpectrumFeed::compute_bands() noexcept {
  const auto& w = window();
  auto values = plan_.data();
  float sum = 0;
  // Oldest value first: the buffer from the write index to its end, then from its start.
  const std::size_t older = kSize - write_index_;
  for (std::size_t j = 0; j < older; ++j) {
    const float v = w[j] * buffer_[write_index_ + j];
    values[j] = {v, 0.0F};
    sum += v;
  }
  for (std::size_t j = older; j < kSize; ++j) {
    const float v = w[j] * buffer_[j - older];
    values[j] = {v, 0.0F};
    sum += v;
  }
  const float mean = sum * kInverseSize;
  for (auto& v : values) v.real(v.real() - mean);
  plan_.execute();

  // Squared magnitudes per bin. The level of a bin is a non-decreasing function of it, so the
  // largest level over a band is the level of its largest squared magnitude: logarithms are
  // taken for at most two values per band instead of for all 4095 bins (same results).
  powers_[0] = 0;
  for (std::size_t k = 1; k < kLevels; ++k)
    powers_[k] = values[k].real() * values[k].real() + values[k].imag() * values[k].imag();

  for (std::size_t j = 0; j < kSpectrumBands; ++j) {
    const auto [p_lo, p_hi] = spans_[j];
    const auto lo = static_cast<std::size_t>(std::floor(p_lo));
    const auto hi = static_cast<std::size_t>(std::ceil(p_hi));
    if (hi - lo >= 2) {
      float largest = 0;
      for (std::size_t k = lo; k <= std::min(hi, kLevels - 1); ++k) largest = std::max(largest, powers_[k]);
      bands_[j] = level(largest);
    } else {
      const float centre = (p_lo + p_hi) / 2;
      const auto i = static_cast<std::size_t>(std::floor(centre));
      const float t = centre - static_cast<float>(i);
      bands_[j] = (1 - t) * level(powers_[i]) + t * level(powers_[std::min(i, kLevels - 2) + 1]);
    }
  }
  return bands_;
}

}  // namespace pelmoran::audio
