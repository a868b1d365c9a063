// Test support: a plain sample source over a vector, for tests below the live filter.
#pragma once

#include <vector>

#include "platform/audio_output/sample_source.h"

namespace pelmoran::test_support {

class VectorSource final : public audio_output::SampleSource {
 public:
  VectorSource(std::uint16_t channels, std::uint32_t rate, std::vector<std::int16_t> samples)
      : channels_(channels), rate_(rate), samples_(std::move(samples)) {}

  std::optional<std::int16_t> next_sample() override {
    if (position_ >= samples_.size()) return std::nullopt;
    return samples_[position_++];
  }
  std::pair<std::size_t, std::optional<std::size_t>> remaining_hint() const override {
    return {samples_.size() - position_, samples_.size() - position_};
  }
  std::size_t skip_samples(std::size_t n) override {
    const std::size_t skipped = std::min(n, samples_.size() - position_);
    position_ += skipped;
    return n - skipped;
  }
  std::optional<std::size_t> frame_length() const override { return std::nullopt; }
  std::uint16_t channel_count() const override { return channels_; }
  std::uint32_t output_sample_rate() const override { return rate_; }
  std::optional<std::chrono::nanoseconds> total_duration() const override { return std::nullopt; }
  Result<void> seek_to(std::chrono::nanoseconds) override { return audio_output::seek_not_supported("VectorSource"); }

 private:
  std::uint16_t channels_;
  std::uint32_t rate_;
  std::vector<std::int16_t> samples_;
  std::size_t position_ = 0;
};

}  // namespace pelmoran::test_support
