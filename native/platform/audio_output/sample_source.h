// What the player plays: a pull source of interleaved signed 16-bit samples, and the in-memory
// buffer that playback builds from decoded audio. Sources are built on any thread, then used by
// the audio output thread alone: none of these operations may block or allocate.
#pragma once

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/result.h"

namespace pelmoran::audio_output {

class SampleSource {
 public:
  virtual ~SampleSource() = default;

  virtual std::optional<std::int16_t> next_sample() = 0;
  // Lower and optional upper bound of the samples still to come.
  virtual std::pair<std::size_t, std::optional<std::size_t>> remaining_hint() const = 0;
  // Pulls and drops up to n samples; gives how many could not be skipped (0: all were).
  virtual std::size_t skip_samples(std::size_t n) = 0;
  std::optional<std::int16_t> nth_sample(std::size_t n) {
    if (skip_samples(n) != 0) return std::nullopt;
    return next_sample();
  }
  // Samples until the format may change; none: it never does.
  virtual std::optional<std::size_t> frame_length() const = 0;
  virtual std::uint16_t channel_count() const = 0;
  virtual std::uint32_t output_sample_rate() const = 0;
  virtual std::optional<std::chrono::nanoseconds> total_duration() const = 0;
  virtual Result<void> seek_to(std::chrono::nanoseconds position) = 0;
};

// A present sample, made in a register: GCC otherwise builds the optional in memory with two
// partial stores that stall the load returning it (measured: a third of the filter's per-sample
// cost). Same value as std::optional<std::int16_t>(sample).
inline std::optional<std::int16_t> some_sample(std::int16_t sample) noexcept {
  static_assert(sizeof(std::optional<std::int16_t>) == sizeof(std::uint32_t));
  static_assert(std::is_trivially_copyable_v<std::optional<std::int16_t>>);
  constexpr std::uint32_t kEngaged = 1U << 16;  // the flag byte follows the value (x86-64, libstdc++)
  return std::bit_cast<std::optional<std::int16_t>>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(sample)) |
                                                     kEngaged);
}

// The refusal of a source that cannot seek.
inline Error seek_not_supported(std::string_view source_type) {
  return make_error("Seeking is not supported by the source " + std::string(source_type));
}

// Interleaved samples in memory with a read position. Refuses no channels and a rate of 0.
class SampleBuffer {
 public:
  static Result<SampleBuffer> create(std::uint16_t channels, std::uint32_t sample_rate,
                                     std::vector<std::int16_t> samples) {
    if (channels == 0) return make_error("A sample buffer needs at least one channel");
    if (sample_rate == 0) return make_error("A sample buffer needs a sample rate above 0");
    return SampleBuffer(channels, sample_rate, std::move(samples));
  }

  std::optional<std::int16_t> next() {
    if (position_ >= samples_.size()) return std::nullopt;
    return samples_[position_++];
  }
  std::size_t remaining() const { return samples_.size() - position_; }
  std::uint16_t channels() const { return channels_; }
  std::uint32_t sample_rate() const { return sample_rate_; }
  std::chrono::nanoseconds total_duration() const {
    const auto frames = samples_.size() / channels_;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(
        static_cast<double>(frames) * 1e9 / static_cast<double>(sample_rate_)));
  }

 private:
  SampleBuffer(std::uint16_t channels, std::uint32_t sample_rate, std::vector<std::int16_t> samples)
      : samples_(std::move(samples)), channels_(channels), sample_rate_(sample_rate) {}
  std::vector<std::int16_t> samples_;
  std::size_t position_ = 0;
  std::uint16_t channels_;
  std::uint32_t sample_rate_;
};

}  // namespace pelmoran::audio_output
