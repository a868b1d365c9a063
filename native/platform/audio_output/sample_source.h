// What the player plays: a pull source of interleaved signed 16-bit samples, and the in-memory
// buffer that playback builds over decoded audio. Sources are built on any thread, then used by
// the audio output thread alone: none of these operations may block or allocate.
#pragma once

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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

  // Writes up to `samples` samples to `out`; gives how many: fewer only once the source is
  // exhausted.
  virtual std::size_t read(std::int16_t* out, std::size_t samples) = 0;
  virtual std::uint16_t channel_count() const = 0;
  virtual std::uint32_t output_sample_rate() const = 0;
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

// Interleaved samples in memory, shared with their owner (a cache entry, say) and read in place
// from a start index: building one copies no samples. Refuses no channels and a rate of 0.
class SampleBuffer {
 public:
  using Samples = std::shared_ptr<const std::vector<std::int16_t>>;

  // Plays `samples` from their first index; start_at moves that.
  static Result<SampleBuffer> create(std::uint16_t channels, std::uint32_t sample_rate, Samples samples) {
    if (channels == 0) return make_error("A sample buffer needs at least one channel");
    if (sample_rate == 0) return make_error("A sample buffer needs a sample rate above 0");
    if (!samples) samples = std::make_shared<const std::vector<std::int16_t>>();
    return SampleBuffer(channels, sample_rate, std::move(samples));
  }
  static Result<SampleBuffer> create(std::uint16_t channels, std::uint32_t sample_rate,
                                     std::vector<std::int16_t> samples) {
    return create(channels, sample_rate, std::make_shared<const std::vector<std::int16_t>>(std::move(samples)));
  }

  // Plays from index `start` instead (past the end: nothing). Before the first take.
  void start_at(std::size_t start) { begin_ = position_ = samples_->data() + std::min(start, samples_->size()); }
  // The next samples, up to n of them, read in place; the buffer moves past them.
  std::span<const std::int16_t> take(std::size_t n) {
    const std::size_t count = std::min(n, remaining());
    const std::int16_t* from = position_;
    position_ += count;
    return {from, count};
  }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - position_); }
  std::uint16_t channels() const { return channels_; }
  std::uint32_t sample_rate() const { return sample_rate_; }
  // Of what this buffer plays, from its start index.
  std::chrono::nanoseconds total_duration() const {
    const auto frames = static_cast<std::size_t>(end_ - begin_) / channels_;
    return std::chrono::nanoseconds(
        static_cast<std::int64_t>(static_cast<double>(frames) * 1e9 / static_cast<double>(sample_rate_)));
  }

 private:
  SampleBuffer(std::uint16_t channels, std::uint32_t sample_rate, Samples samples)
      : samples_(std::move(samples)),
        begin_(samples_->data()),
        end_(samples_->data() + samples_->size()),
        position_(begin_),
        channels_(channels),
        sample_rate_(sample_rate) {}
  Samples samples_;
  const std::int16_t* begin_;
  const std::int16_t* end_;
  const std::int16_t* position_;
  std::uint16_t channels_;
  std::uint32_t sample_rate_;
};

}  // namespace pelmoran::audio_output
