// Fits a sample source to an output stream: pulls blocks of frames from the source into a buffer
// made at create, converts 16-bit samples to floats (x / 32768), converts the rate (RateConverter;
// none when the rates match, so equal formats pass bit for bit) and maps its channels onto the
// stream's: a mono source goes to every channel; otherwise source channel k goes to stream
// channel k mod n, each stream channel the mean of those it gets, so every channel is heard (a
// stereo source on a mono stream is the mean of both) and extra stream channels stay silent.
// Built on a control thread; `write_to` and `next_frame` run on the audio thread and neither
// block nor allocate (a converter's first blocks excepted: a voice's head is written on the
// control thread that starts it).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio_output/rate_converter.h"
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
  static constexpr unsigned kConvertedFrames = 1024;  // converted frames held at a time

  SourceAdapter(std::unique_ptr<SampleSource> source, unsigned out_channels, std::unique_ptr<RateConverter> converter);
  bool fill() noexcept;
  void write_frames(const std::int16_t* in, std::size_t frames, float* out) const noexcept;
  void write_frame(const float* frame, float* out) const noexcept;
  unsigned write_converted(float* out, unsigned frames) noexcept;
  bool convert_more() noexcept;

  std::unique_ptr<SampleSource> source_;
  unsigned in_channels_;
  unsigned out_channels_;
  std::array<float, kMaxChannels> mix_scale_{};  // 1 / how many source channels a stream channel gets
  std::vector<std::int16_t> block_;              // kBlockFrames source frames
  std::size_t block_frames_ = 0;                 // frames in block_
  std::size_t block_at_ = 0;                     // the next of them
  bool source_ended_ = false;
  bool finished_ = false;
  std::uint64_t samples_pulled_ = 0;
  // Rate conversion, when the rates differ: converted_ holds source-channel frames.
  std::unique_ptr<RateConverter> converter_;
  std::vector<float> converted_;
  std::size_t converted_frames_ = 0;
  std::size_t converted_at_ = 0;
  bool drained_ = false;  // the converter gave out everything after the source's end
};

}  // namespace pelmoran::audio_output
