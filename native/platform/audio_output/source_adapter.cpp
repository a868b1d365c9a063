/*
 * Pulls fixed blocks of 16-bit frames from the source into `block_` through `fill`, then takes one
 * of two paths in `write_to`. With no converter, `write_frames` scales and maps channels straight
 * from the block. With a converter, `convert_more` feeds the block to it and `write_converted`
 * maps the float frames it leaves in `converted_`. `finished_` latches the first time a path runs
 * dry, so later calls return 0 without touching the source again.
 */
#include "platform/audio_output/source_adapter.h"

#include <algorithm>

namespace pelmoran::audio_output {
namespace {
// 32768 is a power of two, so the product is exact: -32768 maps to -1.0 and 32767 to just under
// 1.0.
constexpr float kInverseSampleScale = 1.0F / 32768.0F;  // exact, and cheaper than dividing
}

Result<std::unique_ptr<SourceAdapter>> SourceAdapter::create(std::unique_ptr<SampleSource> source,
                                                             unsigned out_channels, unsigned out_rate) {
  const unsigned in_channels = source->channel_count();
  // Checked before construction because `mix_scale_` and the per-frame scratch arrays hold
  // kMaxChannels entries and are indexed by channel.
  if (in_channels == 0 || in_channels > kMaxChannels || out_channels == 0 || out_channels > kMaxChannels)
    return make_error("unsupported channel count");
  const unsigned in_rate = source->output_sample_rate();
  if (in_rate == 0 || out_rate == 0) return make_error("unsupported sample rate");
  std::unique_ptr<RateConverter> converter;
  // Equal rates leave `converter_` null, so `write_to` takes the direct path and no filter touches
  // the samples.
  if (in_rate != out_rate) {
    auto made = RateConverter::create(in_channels, in_rate, out_rate);
    if (!made) return std::move(made).take_error();
    converter = std::move(*made);
  }
  return std::unique_ptr<SourceAdapter>(new SourceAdapter(std::move(source), out_channels, std::move(converter)));
}

SourceAdapter::SourceAdapter(std::unique_ptr<SampleSource> source, unsigned out_channels,
                             std::unique_ptr<RateConverter> converter)
    : source_(std::move(source)),
      in_channels_(source_->channel_count()),
      out_channels_(out_channels),
      block_(std::size_t{kBlockFrames} * in_channels_),
      converter_(std::move(converter)) {
  // Counts how many source channels land on each stream channel. Three source channels on two
  // stream channels give sources {2, 1} and scales {0.5, 1}. A stream channel that gets none
  // scales by 0, so it stays silent.
  std::array<unsigned, kMaxChannels> sources{};
  for (unsigned k = 0; k < in_channels_; ++k) ++sources[k % out_channels_];
  for (unsigned c = 0; c < out_channels_; ++c)
    mix_scale_[c] = sources[c] > 0 ? 1.0F / static_cast<float>(sources[c]) : 0;
  // Sized only when converting; holds frames still in the source's channel count, since mapping
  // happens after conversion.
  if (converter_) converted_.resize(std::size_t{kConvertedFrames} * in_channels_);
}

// Makes sure block_ holds a frame not yet given out; false once the source has no more.
bool SourceAdapter::fill() noexcept {
  if (block_at_ < block_frames_) return true;
  if (source_ended_) return false;
  const std::size_t got = source_->read(block_.data(), block_.size());
  samples_pulled_ += got;
  source_ended_ = got < block_.size();
  // A short read marks the end; frames round up. For example, 2 channels and 5 samples give 3
  // frames, and the fill below zeroes sample 5. 0 samples give 0 frames and a false return.
  block_frames_ = (got + in_channels_ - 1) / in_channels_;
  block_at_ = 0;
  // A frame cut short at the end is completed with silence.
  std::fill(block_.begin() + static_cast<std::ptrdiff_t>(got),
            block_.begin() + static_cast<std::ptrdiff_t>(block_frames_ * in_channels_), std::int16_t{0});
  return block_frames_ > 0;
}

void SourceAdapter::write_frame(const float* frame, float* out) const noexcept {
  // Mono is copied to every channel unscaled, so `mix_scale_` is not used here.
  if (in_channels_ == 1) {
    std::fill_n(out, out_channels_, frame[0]);
    return;
  }
  std::fill_n(out, out_channels_, 0.0F);
  // Source channel k adds into stream channel k mod n; the scale below turns each sum into a mean.
  for (unsigned k = 0; k < in_channels_; ++k) out[k % out_channels_] += frame[k];
  for (unsigned c = 0; c < out_channels_; ++c) out[c] *= mix_scale_[c];
}

void SourceAdapter::write_frames(const std::int16_t* in, std::size_t frames, float* out) const noexcept {
  if (in_channels_ == out_channels_) {  // the common case, in one flat loop
    for (std::size_t i = 0; i < frames * in_channels_; ++i) out[i] = static_cast<float>(in[i]) * kInverseSampleScale;
    return;
  }
  std::array<float, kMaxChannels> frame;
  for (std::size_t f = 0; f < frames; ++f, in += in_channels_, out += out_channels_) {
    for (unsigned c = 0; c < in_channels_; ++c) frame[c] = static_cast<float>(in[c]) * kInverseSampleScale;
    write_frame(frame.data(), out);
  }
}

unsigned SourceAdapter::write_to(float* out, unsigned frames) noexcept {
  // Latched, so an exhausted source is never read again.
  if (finished_) return 0;
  if (converter_) return write_converted(out, frames);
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

// Refills converted_ from the next source frames (or the converter's tail once the source ended);
// false once nothing more will come.
bool SourceAdapter::convert_more() noexcept {
  while (!drained_) {
    const bool have = fill();
    const std::size_t in_frames = have ? block_frames_ - block_at_ : 0;
    // After the source's end a null input with 0 frames asks the converter for its tail.
    const auto done = converter_->convert(have ? block_.data() + block_at_ * in_channels_ : nullptr, in_frames,
                                          converted_.data(), kConvertedFrames);
    // The converter may take fewer frames than offered; the rest stay in `block_` for the next
    // pass.
    block_at_ += done.in_frames;
    // Overwrites `converted_` from its start, which is why `write_converted` only calls this once
    // every held frame was given out.
    converted_frames_ = done.out_frames;
    converted_at_ = 0;
    if (done.out_frames > 0) return true;
    // Nothing out: the filter is still taking its first frames in, or it has given out its tail
    // (or failed, which ends the voice rather than spinning here).
    if (!have || done.in_frames == 0) drained_ = true;
  }
  return false;
}

unsigned SourceAdapter::write_converted(float* out, unsigned frames) noexcept {
  unsigned done = 0;
  while (done < frames) {
    // Refills only when every converted frame was written, since `convert_more` replaces the whole
    // buffer.
    if (converted_at_ == converted_frames_ && !convert_more()) {
      finished_ = true;
      break;
    }
    const auto run = std::min<std::size_t>(frames - done, converted_frames_ - converted_at_);
    const float* from = converted_.data() + converted_at_ * in_channels_;
    float* to = out + std::size_t{done} * out_channels_;
    if (in_channels_ == out_channels_)
      std::copy_n(from, run * in_channels_, to);
    else
      for (std::size_t f = 0; f < run; ++f) write_frame(from + f * in_channels_, to + f * out_channels_);
    converted_at_ += run;
    done += static_cast<unsigned>(run);
  }
  return done;
}

// Goes through `write_to`, so it shares the same latch and conversion path.
bool SourceAdapter::next_frame(float* out) noexcept { return write_to(out, 1) == 1; }

}  // namespace pelmoran::audio_output
