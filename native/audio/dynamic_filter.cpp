/*
 * Runs the per-sample chain and the settings refresh of the playback filter. read counts down
 * kRefreshInterval samples between refreshes; each refresh takes a read lock that never waits, and
 * gains, gate and equaliser each compare against their cached inputs and recompute only on a
 * change. filter_sample converts to float, runs the gate and the active sections, applies the
 * channel's gain, records for the spectrum and converts back. CachedEq keeps the last equaliser
 * inputs in strings reserved ahead, so comparing and copying labels stays within that storage.
 */
#include "audio/dynamic_filter.h"

#include <algorithm>
#include <cmath>

namespace pelmoran::audio {
namespace {

constexpr float kHalfPi = 1.5707964F;
constexpr float kSqrt2 = 1.4142135F;
constexpr float kMinShelfGainDb = 0.1F;
constexpr float kSampleScale = 32768.0F;
constexpr float kInverseSampleScale = 1.0F / 32768.0F;  // exact: a multiply gives the same as the division

// The order matches band_in_slot's slots and sections_, so slot i uses kind i.
constexpr std::array<SectionKind, 5> kSectionKinds{SectionKind::LowCut, SectionKind::LowShelf, SectionKind::Peak,
                                                   SectionKind::HighShelf, SectionKind::HighCut};

// Slot 4, and any larger slot, gives the high cut band.
const std::optional<EqBand>& band_in_slot(const EqConfig& eq, std::size_t slot) {
  switch (slot) {
    case 0:
      return eq.lowcut;
    case 1:
      return eq.low;
    case 2:
      return eq.mid;
    case 3:
      return eq.high;
    default:
      return eq.highcut;
  }
}

bool has_gain(SectionKind kind) { return kind != SectionKind::LowCut && kind != SectionKind::HighCut; }

// Truncates toward zero after clamping: x = -0.00002 gives -0.655, which becomes 0.
std::int16_t to_int16(float x) {
  if (std::isnan(x)) return 0;
  return static_cast<std::int16_t>(std::clamp(x * kSampleScale, -32768.0F, 32767.0F));
}

}  // namespace

DynamicAudioFilter::CachedEq::CachedEq() {
  for (auto& band : bands) band.type.reserve(kLabelCapacity);
}

// Equal only when both switches and every present band match; with no config at all, only the two
// flags are compared.
bool DynamicAudioFilter::CachedEq::matches(const std::optional<EqConfig>& eq, bool switch_on) const {
  if (switch_on != enabled || eq.has_value() != present) return false;
  if (!eq) return true;
  for (std::size_t slot = 0; slot < bands.size(); ++slot) {
    const auto& band = band_in_slot(*eq, slot);
    const auto& cached = bands[slot];
    if (band.has_value() != cached.present) return false;
    if (!band) continue;
    // Floats compare as floats: a not-a-number value always counts as a change.
    if (!(band->freq == cached.freq) || !(band->gain == cached.gain) || band->enabled != cached.enabled ||
        band->type.has_value() != cached.has_type || (band->type && *band->type != cached.type))
      return false;
  }
  return true;
}

void DynamicAudioFilter::CachedEq::assign(const std::optional<EqConfig>& eq, bool switch_on) {
  enabled = switch_on;
  present = eq.has_value();
  for (std::size_t slot = 0; slot < bands.size(); ++slot) {
    auto& cached = bands[slot];
    // Lets a missing config mark all five bands absent without calling band_in_slot on it.
    const std::optional<EqBand> none;
    const auto& band = eq ? band_in_slot(*eq, slot) : none;
    cached.present = band.has_value();
    if (!band) continue;
    cached.freq = band->freq;
    cached.gain = band->gain;
    cached.enabled = band->enabled;
    cached.has_type = band->type.has_value();
    cached.type.assign(band->type.value_or(""));  // reuses the reserved capacity
  }
}

DynamicAudioFilter::DynamicAudioFilter(audio_output::SampleBuffer source, SharedAudioSettings settings,
                                       std::string session_id, AppHandlePtr app_handle)
    : source_(std::move(source)),
      settings_(std::move(settings)),
      spectrum_(std::move(app_handle), std::move(session_id), source_.sample_rate()) {
  // refresh_countdown_ starts at 0, so the first read refreshes once more before any sample.
  refresh_settings();
}

void DynamicAudioFilter::refresh_settings() noexcept {
  auto guard = settings_->try_read();
  if (!guard) return;  // a writer is busy, or the lock is poisoned: keep what we have
  const AudioSettings& settings = **guard;
  refresh_gains(settings);
  refresh_gate(settings);
  refresh_eq(settings);
}

void DynamicAudioFilter::refresh_gains(const AudioSettings& settings) noexcept {
  // With pan 0 and volume 1 this refresh changes nothing and the gains stay 1: θ = π/4, and cos·√2
  // = 1.
  const float volume = settings.is_enabled == false ? 0.0F : settings.volume.value_or(1.0F);
  const float pan = settings.pan.value_or(0.0F);
  // A not-a-number difference compares false: no change.
  if (!(std::abs(last_pan_ - pan) > kChangeThreshold) && !(std::abs(last_volume_ - volume) > kChangeThreshold)) return;
  last_pan_ = pan;
  last_volume_ = volume;
  // Pan is clamped to [-100, 100] and mapped onto [0, π/2]; pan 100 gives a left gain of 0 and a
  // right gain of √2·volume.
  const float theta = (std::min(100.0F, std::max(-100.0F, pan)) + 100.0F) / 200.0F * kHalfPi;
  left_gain_ = std::cos(theta) * volume * kSqrt2;
  right_gain_ = std::sin(theta) * volume * kSqrt2;
}

void DynamicAudioFilter::refresh_gate(const AudioSettings& settings) noexcept {
  const bool switch_on = settings.gate_enabled == true;
  if (settings.gate == cached_gate_ && switch_on == cached_gate_enabled_) return;
  cached_gate_ = settings.gate;
  cached_gate_enabled_ = switch_on;
  if (settings.gate && switch_on) {
    // The gate sees the interleaved stream as one signal, so stereo at 48000 Hz counts 96000
    // samples per second.
    const float samples_per_second = static_cast<float>(source_.channels()) * static_cast<float>(source_.sample_rate());
    gate_.configure(*settings.gate, samples_per_second);
  } else {
    gate_.disable();
  }
}

void DynamicAudioFilter::refresh_eq(const AudioSettings& settings) noexcept {
  const bool switch_on = settings.eq_enabled == true;
  if (cached_eq_.matches(settings.eq, switch_on)) return;
  cached_eq_.assign(settings.eq, switch_on);
  const auto rate = static_cast<float>(source_.sample_rate());
  for (std::size_t slot = 0; slot < sections_.size(); ++slot) {
    auto& section = sections_[slot];
    // A missing or switched-off equaliser bypasses all five sections.
    if (!settings.eq || !switch_on) {
      section.bypass();
      continue;
    }
    const auto& band = band_in_slot(*settings.eq, slot);
    const SectionKind kind = kSectionKinds[slot];
    // A missing enabled flag counts as on; the gain sections below 0.1 dB are skipped, while the
    // cuts need only be present.
    if (!band || band->enabled == false || (has_gain(kind) && std::abs(band->gain) < kMinShelfGainDb)) {
      section.bypass();
      continue;
    }
    section.set(section_coefficients(kind, band->freq, band->gain, rate));
  }
}

// channel_toggle_ picks both the section memory and the gain: 0 left, 1 right. Mono stays at 0 and
// uses volume alone, without pan.
inline std::int16_t DynamicAudioFilter::filter_sample(std::int16_t sample) noexcept {
  float x = static_cast<float>(sample) * kInverseSampleScale;
  if (gate_.active) x = gate_.process(x);
  for (auto& section : sections_)
    if (section.active) x = section.process(x, channel_toggle_);

  if (source_.channels() == 2) {
    if (channel_toggle_ == 1) {
      x *= right_gain_;
      channel_toggle_ = 0;
    } else {
      x *= left_gain_;
      // Only the left channel, or the mono signal, after its gain is recorded for the spectrum.
      spectrum_.record(x);
      channel_toggle_ = 1;
    }
  } else {
    x *= last_volume_;
    spectrum_.record(x);
  }
  spectrum_.step();
  return to_int16(x);
}

std::optional<std::int16_t> DynamicAudioFilter::next_sample() {
  std::int16_t sample = 0;
  // Going through read keeps the refresh countdown the same as for block reads.
  if (read(&sample, 1) == 0) return std::nullopt;
  return audio_output::some_sample(sample);
}

std::size_t DynamicAudioFilter::read(std::int16_t* out, std::size_t samples) {
  std::size_t written = 0;
  while (written < samples && source_.remaining() > 0) {
    if (refresh_countdown_ == 0) {
      refresh_countdown_ = kRefreshInterval;
      refresh_settings();
    }
    // A run never crosses a refresh, so settings change at the same sample whatever the block size.
    const auto run = source_.take(std::min<std::size_t>(samples - written, refresh_countdown_));
    refresh_countdown_ -= static_cast<std::uint32_t>(run.size());
    for (const std::int16_t sample : run) out[written++] = filter_sample(sample);
  }
  return written;
}

// With 4 samples left and n = 10, it drops those 4 and gives 6.
std::size_t DynamicAudioFilter::skip_samples(std::size_t n) {
  for (; n > 0; --n)
    if (!next_sample()) return n;
  return 0;
}

}  // namespace pelmoran::audio
