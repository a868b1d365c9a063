// DynamicAudioFilter: the sample source a playback session plays. It wraps the session's
// remaining samples and applies, per sample, the noise gate, five equaliser sections (low cut,
// low shelf, peak, high shelf, high cut), volume with constant-power pan, and a clamp back to
// 16 bits; it records the result for the spectrum feed. `read` does this for a whole block in
// one loop; `next_sample` is a block of one.
//
// Every 512 samples it looks at the session's settings by a read attempt that never waits, and
// recomputes only what changed. Built on the playback thread; from then on every operation runs
// on the audio output thread: no lock wait, and no allocation outside the spectrum step.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/biquad.h"
#include "audio/fft_feed.h"
#include "audio/noise_gate.h"
#include "audio/session_settings.h"
#include "platform/audio_output/sample_source.h"
#include "platform/core/app_handle.h"

namespace pelmoran::audio {

class DynamicAudioFilter final : public audio_output::SampleSource {
 public:
  static constexpr std::uint32_t kRefreshInterval = 512;  // samples of the interleaved stream
  static constexpr float kChangeThreshold = 0.01F;

  // Makes the spectrum plan and runs the first settings refresh.
  DynamicAudioFilter(audio_output::SampleBuffer source, SharedAudioSettings settings, std::string session_id,
                     AppHandlePtr app_handle);

  void refresh_settings() noexcept;
  // Plays its source from sample `index` on (a whole frame; past the end: nothing), so that the
  // filter can be built before the session knows where in the file it starts. Before the first read.
  void start_at(std::size_t index) { source_.start_at(index); }

  std::size_t read(std::int16_t* out, std::size_t samples) override;
  std::uint16_t channel_count() const override { return source_.channels(); }
  std::uint32_t output_sample_rate() const override { return source_.sample_rate(); }

  // Sample at a time, for tests and diagnostics: the same filtering as `read`.
  std::optional<std::int16_t> next_sample();
  // Pulls and drops up to n samples; gives how many could not be skipped (0: all were).
  std::size_t skip_samples(std::size_t n);
  std::optional<std::int16_t> nth_sample(std::size_t n) {
    if (skip_samples(n) != 0) return std::nullopt;
    return next_sample();
  }

  // State for tests and diagnostics.
  float left_gain() const { return left_gain_; }
  float right_gain() const { return right_gain_; }
  float last_volume() const { return last_volume_; }
  const NoiseGate& gate() const { return gate_; }
  const std::array<Biquad, 5>& sections() const { return sections_; }
  SpectrumFeed& spectrum() { return spectrum_; }

 private:
  // What the coefficients were last made from, kept in storage that a refresh can overwrite
  // without allocating (band labels up to kLabelCapacity characters).
  struct CachedEq {
    static constexpr std::size_t kLabelCapacity = 64;
    CachedEq();
    bool matches(const std::optional<EqConfig>& eq, bool enabled) const;
    void assign(const std::optional<EqConfig>& eq, bool enabled);
    struct Band {
      bool present = false;
      float freq = 0, gain = 0;
      bool has_type = false;
      std::string type;
      std::optional<bool> enabled;
    };
    bool present = false;
    std::array<Band, 5> bands;
    bool enabled = false;
  };

  void refresh_gains(const AudioSettings& settings) noexcept;
  void refresh_gate(const AudioSettings& settings) noexcept;
  void refresh_eq(const AudioSettings& settings) noexcept;
  std::int16_t filter_sample(std::int16_t sample) noexcept;

  audio_output::SampleBuffer source_;
  SharedAudioSettings settings_;
  SpectrumFeed spectrum_;
  CachedEq cached_eq_;
  std::array<Biquad, 5> sections_{};  // low cut, low shelf, peak, high shelf, high cut
  NoiseGate gate_;
  std::optional<GateConfig> cached_gate_;
  bool cached_gate_enabled_ = false;
  std::uint32_t refresh_countdown_ = 0;
  int channel_toggle_ = 0;
  float last_pan_ = 0;
  float last_volume_ = 1;
  float left_gain_ = 1;
  float right_gain_ = 1;
};

}  // namespace pelmoran::audio
