// Test support: a plain sample source over a vector, for tests below the live filter.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/audio_output/sample_source.h"

namespace pelmoran::test_support {

class VectorSource final : public audio_output::SampleSource {
 public:
  VectorSource(std::uint16_t channels, std::uint32_t rate, std::vector<std::int16_t> samples)
      : channels_(channels), rate_(rate), samples_(std::move(samples)) {}

  std::size_t read(std::int16_t* out, std::size_t samples) override {
    const std::size_t count = std::min(samples, samples_.size() - position_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_), count, out);
    position_ += count;
    return count;
  }
  std::uint16_t channel_count() const override { return channels_; }
  std::uint32_t output_sample_rate() const override { return rate_; }

 private:
  std::uint16_t channels_;
  std::uint32_t rate_;
  std::vector<std::int16_t> samples_;
  std::size_t position_ = 0;
};

}  // namespace pelmoran::test_support
