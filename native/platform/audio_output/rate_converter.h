// Converts interleaved 16-bit frames from one sample rate to another with libsoxr at its high
// quality (a linear-phase filter that keeps what lies below 91 % of the lower rate's half and
// stops what lies above that rate's half, so nothing above the new rate's half folds back into
// hearing), giving float frames (full scale 1.0). The one resampler of the process: the player
// converts a voice with it as it plays, and the audio engine makes the copies of files at an
// output's rate with it.
//
// Threads: create on a control thread (it designs the filter and grows the library's buffers by
// converting silence, whose output it drops); a converter is then used by one thread at a time,
// and `convert` neither blocks nor allocates, to the input's end included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/result.h"

struct soxr;  // libsoxr's resampler

namespace pelmoran::audio_output {

class RateConverter {
 public:
  // Refuses no channels and rates of 0.
  static Result<std::unique_ptr<RateConverter>> create(unsigned channels, unsigned in_rate, unsigned out_rate);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  struct Converted {
    std::size_t in_frames = 0;   // taken from `in`
    std::size_t out_frames = 0;  // written to `out`
  };
  // Takes up to `in_frames` frames and writes up to `out_frames` frames. With `in` null the input
  // has ended: the rest comes out, over as many calls as it takes, to converted_length() of all
  // the frames taken (0 once it all did).
  Converted convert(const std::int16_t* in, std::size_t in_frames, float* out, std::size_t out_frames) noexcept;

  // The frames an input of `in_frames` frames gives.
  static std::uint64_t converted_length(std::uint64_t in_frames, unsigned in_rate, unsigned out_rate);

 private:
  static constexpr std::size_t kSilenceFrames = 256;  // fed after the input's end

  RateConverter(soxr* resampler, unsigned channels, unsigned in_rate, unsigned out_rate);
  void prime();

  soxr* resampler_;
  const unsigned channels_;
  const unsigned in_rate_;
  const unsigned out_rate_;
  std::vector<std::int16_t> silence_;
  std::uint64_t taken_ = 0;    // input frames so far
  std::uint64_t given_ = 0;    // output frames so far, those dropped not counted
  std::uint64_t to_drop_ = 0;  // output frames of the priming still to come
};

}  // namespace pelmoran::audio_output
