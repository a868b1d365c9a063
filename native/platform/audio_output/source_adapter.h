// Fits a sample source to an output stream: pulls blocks of frames from the source into a buffer
// made at create, converts 16-bit samples to floats (x / 32768), maps its channels onto the
// stream's (a mono source goes to every channel; otherwise channel k to channel k, extra stream
// channels silent, extra source channels dropped) and converts its rate by linear interpolation
// (none when the rates match, so equal formats pass bit for bit). Built on a control thread;
// `write_to` and `next_frame` run on the audio thread and neither block nor allocate.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio_output/sample_source.h"
#include "platform/core/result.h"

namespace pelmoran::audio_output {

class SourceAdapter {
 public:
  static constexpr unsigned kMaxChannels = 32;
  static constexpr unsigned kBlockFrames = 256;  // source frames pulled at a time

  // Refuses sources or streams with no channels, more than kMaxChannels, or a rate of 0.
  static Result<std::unique_ptr<SourceAdapter>> create(std::unique_ptr<SampleSource> source, unsigned out_channels,
                                                       unsigned out_rate);

  // Writes up to `frames` output frames into `out` (interleaved in the stream's channels); gives
  // how many: fewer only once the source is exhausted.
  unsigned write_to(float* out, unsigned frames) noexcept;
  // Writes one output frame; false (and nothing written) once the source is exhausted.
  bool next_frame(float* out) noexcept;
  // Taken from the source so far: up to a block ahead of the frames given out.
  std::uint64_t samples_pulled() const { return samples_pulled_; }

 private:
  SourceAdapter(std::unique_ptr<SampleSource> source, unsigned out_channels, unsigned out_rate);
  bool fill() noexcept;
  void to_floats(const std::int16_t* in, float* frame) const noexcept;
  bool pull(std::array<float, kMaxChannels>& frame) noexcept;
  void write_frames(const std::int16_t* in, std::size_t frames, float* out) const noexcept;
  void write_frame(const float* frame, float* out) const noexcept;
  unsigned write_resampled(float* out, unsigned frames) noexcept;

  std::unique_ptr<SampleSource> source_;
  unsigned in_channels_;
  unsigned out_channels_;
  double step_;  // source frames per output frame
  bool same_rate_;
  std::vector<std::int16_t> block_;  // kBlockFrames source frames
  std::size_t block_frames_ = 0;     // frames in block_
  std::size_t block_at_ = 0;         // the next of them
  bool source_ended_ = false;
  bool primed_ = false;
  bool finished_ = false;
  bool have_next_ = false;
  double phase_ = 0;
  std::array<float, kMaxChannels> current_{};
  std::array<float, kMaxChannels> next_{};
  std::array<float, kMaxChannels> mixed_{};
  std::uint64_t samples_pulled_ = 0;
};

}  // namespace pelmoran::audio_output
