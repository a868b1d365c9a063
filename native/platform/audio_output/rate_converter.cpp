#include "platform/audio_output/rate_converter.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace pelmoran::audio_output {
namespace {

// Converted once at create: afterwards the library's buffers hold whatever the player's blocks
// and the input's end need (measured: up to 8192 frames left it allocating at some rates).
constexpr std::uint64_t kPrimeFrames = 16384;
constexpr std::size_t kPrimeChunkFrames = 4096;
constexpr int kSilenceTries = 64;

}  // namespace

Result<std::unique_ptr<RateConverter>> RateConverter::create(unsigned channels, unsigned in_rate, unsigned out_rate) {
  if (channels == 0) return make_error("unsupported channel count");
  if (in_rate == 0 || out_rate == 0) return make_error("unsupported sample rate");
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_LINEAR_PHASE);
  // One thread: the library would otherwise spread a voice's blocks over a thread pool of its own.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t resampler = soxr_create(in_rate, out_rate, channels, &error, &io, &quality, &runtime);
  if (resampler == nullptr) return make_error(error != nullptr ? error : "the resampler could not be made");
  std::unique_ptr<RateConverter> converter(new RateConverter(resampler, channels, in_rate, out_rate));
  converter->prime();
  return converter;
}

RateConverter::RateConverter(soxr* resampler, unsigned channels, unsigned in_rate, unsigned out_rate)
    : resampler_(resampler),
      channels_(channels),
      in_rate_(in_rate),
      out_rate_(out_rate),
      silence_(kSilenceFrames * channels) {}

RateConverter::~RateConverter() { soxr_delete(resampler_); }

void RateConverter::prime() {
  // Whole periods of the two rates' ratio, so that the output to drop is a whole number of frames.
  const std::uint64_t period = in_rate_ / std::gcd(in_rate_, out_rate_);
  std::uint64_t frames = std::max(kPrimeFrames, kPrimeFrames * in_rate_ / out_rate_);
  frames = (frames + period - 1) / period * period;
  const std::vector<std::int16_t> zeros(kPrimeChunkFrames * channels_);
  const std::size_t out_capacity = converted_length(kPrimeChunkFrames, in_rate_, out_rate_) + 1;
  std::vector<float> out(out_capacity * channels_);
  std::uint64_t fed = 0, produced = 0;
  while (fed < frames) {
    std::size_t in_done = 0, out_done = 0;
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(kPrimeChunkFrames, frames - fed));
    if (soxr_process(resampler_, zeros.data(), chunk, &in_done, out.data(), out_capacity, &out_done) != nullptr) break;
    if (in_done == 0 && out_done == 0) break;
    fed += in_done;
    produced += out_done;
  }
  to_drop_ = converted_length(fed, in_rate_, out_rate_) - produced;
}

RateConverter::Converted RateConverter::convert(const std::int16_t* in, std::size_t in_frames, float* out,
                                                std::size_t out_frames) noexcept {
  const bool ended = in == nullptr;
  if (ended) {
    // Silence after the end brings the rest out; the library's own flush would allocate.
    const std::uint64_t left = converted_length(taken_, in_rate_, out_rate_) - given_;
    if (left == 0) return {};
    out_frames = static_cast<std::size_t>(std::min<std::uint64_t>(out_frames, left + to_drop_));
    in = silence_.data();
    in_frames = kSilenceFrames;
  }
  std::size_t in_done = 0, out_done = 0;
  // After the end, silence is fed until something comes out, so that nothing means the end.
  for (int tries = ended ? kSilenceTries : 1; tries > 0; --tries) {
    if (soxr_process(resampler_, in, in_frames, &in_done, out, out_frames, &out_done) != nullptr) return {};
    if (to_drop_ > 0) {
      const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(to_drop_, out_done));
      std::memmove(out, out + dropped * channels_, (out_done - dropped) * channels_ * sizeof(float));
      out_done -= dropped;
      to_drop_ -= dropped;
    }
    if (!ended || out_done > 0) break;
  }
  if (!ended) taken_ += in_done;
  given_ += out_done;
  return {ended ? 0 : in_done, out_done};
}

std::uint64_t RateConverter::converted_length(std::uint64_t in_frames, unsigned in_rate, unsigned out_rate) {
  return in_frames * out_rate / in_rate;
}

}  // namespace pelmoran::audio_output
