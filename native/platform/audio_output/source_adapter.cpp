#include "platform/audio_output/source_adapter.h"

#include <algorithm>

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
      same_rate_(source_->output_sample_rate() == out_rate),
      block_(std::size_t{kBlockFrames} * in_channels_) {}

// Makes sure block_ holds a frame not yet given out; false once the source has no more.
bool SourceAdapter::fill() noexcept {
  if (block_at_ < block_frames_) return true;
  if (source_ended_) return false;
  const std::size_t got = source_->read(block_.data(), block_.size());
  samples_pulled_ += got;
  source_ended_ = got < block_.size();
  block_frames_ = (got + in_channels_ - 1) / in_channels_;
  block_at_ = 0;
  // A frame cut short at the end is completed with silence.
  std::fill(block_.begin() + static_cast<std::ptrdiff_t>(got),
            block_.begin() + static_cast<std::ptrdiff_t>(block_frames_ * in_channels_), std::int16_t{0});
  return block_frames_ > 0;
}

void SourceAdapter::to_floats(const std::int16_t* in, float* frame) const noexcept {
  for (unsigned c = 0; c < in_channels_; ++c) frame[c] = static_cast<float>(in[c]) * kInverseSampleScale;
}

bool SourceAdapter::pull(std::array<float, kMaxChannels>& frame) noexcept {
  if (!fill()) return false;
  to_floats(block_.data() + block_at_++ * in_channels_, frame.data());
  return true;
}

void SourceAdapter::write_frame(const float* frame, float* out) const noexcept {
  if (in_channels_ == 1) {
    std::fill_n(out, out_channels_, frame[0]);
    return;
  }
  const unsigned shared = std::min(in_channels_, out_channels_);
  std::copy_n(frame, shared, out);
  std::fill(out + shared, out + out_channels_, 0.0F);
}

void SourceAdapter::write_frames(const std::int16_t* in, std::size_t frames, float* out) const noexcept {
  if (in_channels_ == out_channels_) {  // the common case, in one flat loop
    for (std::size_t i = 0; i < frames * in_channels_; ++i) out[i] = static_cast<float>(in[i]) * kInverseSampleScale;
    return;
  }
  std::array<float, kMaxChannels> frame;
  for (std::size_t f = 0; f < frames; ++f, in += in_channels_, out += out_channels_) {
    to_floats(in, frame.data());
    write_frame(frame.data(), out);
  }
}

unsigned SourceAdapter::write_to(float* out, unsigned frames) noexcept {
  if (finished_) return 0;
  if (!same_rate_) return write_resampled(out, frames);
  unsigned done = 0;
  while (done < frames) {
    if (!fill()) {
      finished_ = true;
      break;
    }
    const auto run = std::min<std::size_t>(frames - done, block_frames_ - block_at_);
    write_frames(block_.data() + block_at_ * in_channels_, run, out + std::size_t{done} * out_channels_);
    block_at_ += run;
    done += static_cast<unsigned>(run);
  }
  return done;
}

unsigned SourceAdapter::write_resampled(float* out, unsigned frames) noexcept {
  if (!primed_) {
    primed_ = true;
    if (!pull(current_)) return finished_ = true, 0;
    have_next_ = pull(next_);
  }
  for (unsigned done = 0; done < frames; ++done) {
    while (phase_ >= 1.0) {
      if (!have_next_) return finished_ = true, done;
      current_ = next_;
      have_next_ = pull(next_);
      phase_ -= 1.0;
    }
    const auto t = static_cast<float>(phase_);
    for (unsigned c = 0; c < in_channels_; ++c)
      mixed_[c] = have_next_ ? current_[c] + (next_[c] - current_[c]) * t : current_[c];
    write_frame(mixed_.data(), out + std::size_t{done} * out_channels_);
    phase_ += step_;
  }
  return frames;
}

bool SourceAdapter::next_frame(float* out) noexcept { return write_to(out, 1) == 1; }

}  // namespace pelmoran::audio_output
