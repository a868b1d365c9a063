#include "platform/audio_output/source_adapter.h"

namespace pelmoran::audio_output {
namespace {
constexpr float kInverseSampleScale = 1.0F / 32768.0F;  // exact, and cheaper than dividing
}

Result<std::unique_ptr<SourceAdapter>> SourceAdapter::create(std::unique_ptr<SampleSource> source,
                                                             unsigned out_channels, unsigned out_rate) {
  const unsigned in_channels = source->channel_count();
  if (in_channels == 0 || in_channels > kMaxChannels || out_channels == 0 || out_channels > kMaxChannels)
    return make_error("unsupported channel count");
  if (source->output_sample_rate() == 0 || out_rate == 0) return make_error("unsupported sample rate");
  return std::unique_ptr<SourceAdapter>(new SourceAdapter(std::move(source), out_channels, out_rate));
}

SourceAdapter::SourceAdapter(std::unique_ptr<SampleSource> source, unsigned out_channels, unsigned out_rate)
    : source_(std::move(source)),
      in_channels_(source_->channel_count()),
      out_channels_(out_channels),
      step_(static_cast<double>(source_->output_sample_rate()) / out_rate),
      same_rate_(source_->output_sample_rate() == out_rate) {}

// One source frame; a frame cut short at the end is completed with silence.
bool SourceAdapter::pull(std::array<float, kMaxChannels>& frame) noexcept {
  for (unsigned c = 0; c < in_channels_; ++c) {
    const auto sample = source_->next_sample();
    if (!sample) {
      if (c == 0) return false;
      for (; c < in_channels_; ++c) frame[c] = 0;
      return true;
    }
    ++samples_pulled_;
    frame[c] = static_cast<float>(*sample) * kInverseSampleScale;
  }
  return true;
}

void SourceAdapter::map_channels(const float* frame, float* out) const noexcept {
  for (unsigned k = 0; k < out_channels_; ++k)
    out[k] = in_channels_ == 1 ? frame[0] : (k < in_channels_ ? frame[k] : 0.0F);
}

bool SourceAdapter::next_frame(float* out) noexcept {
  if (finished_) return false;
  if (same_rate_) {
    if (!pull(current_)) return finished_ = true, false;
    map_channels(current_.data(), out);
    return true;
  }
  if (!primed_) {
    primed_ = true;
    if (!pull(current_)) return finished_ = true, false;
    have_next_ = pull(next_);
  }
  while (phase_ >= 1.0) {
    if (!have_next_) return finished_ = true, false;
    current_ = next_;
    have_next_ = pull(next_);
    phase_ -= 1.0;
  }
  const auto t = static_cast<float>(phase_);
  for (unsigned c = 0; c < in_channels_; ++c)
    mixed_[c] = have_next_ ? current_[c] + (next_[c] - current_[c]) * t : current_[c];
  map_channels(mixed_.data(), out);
  phase_ += step_;
  return true;
}

}  // namespace pelmoran::audio_output
