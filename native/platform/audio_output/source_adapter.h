// Fits a sample source to an output stream: pulls frames from the source, counts them, converts
// 16-bit samples to floats (x / 32768), maps its channels onto the stream's (a mono source goes
// to every channel; otherwise channel k to channel k, extra stream channels silent, extra source
// channels dropped) and converts its rate by linear interpolation (none when the rates match, so
// equal formats pass bit for bit). Built on a control thread; `next_frame` runs on the audio
// thread and neither blocks nor allocates.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/audio_output/sample_source.h"
#include "platform/core/result.h"

namespace pelmoran::audio_output {

class SourceAdapter {
 public:
  static constexpr unsigned kMaxChannels = 32;

  // Refuses sources or streams with no channels, more than kMaxChannels, or a rate of 0.
  static Result<std::unique_ptr<SourceAdapter>> create(std::unique_ptr<SampleSource> source, unsigned out_channels,
                                                      unsigned out_rate);

  // Writes one output frame; false (and nothing written) once the source is exhausted.
  bool next_frame(float* out) noexcept;
  std::uint64_t samples_pulled() const { return samples_pulled_; }

 private:
  SourceAdapter(std::unique_ptr<SampleSource> source, unsigned out_channels, unsigned out_rate);
  bool pull(std::array<float, kMaxChannels>& frame) noexcept;
  void map_channels(const float* frame, float* out) const noexcept;

  std::unique_ptr<SampleSource> source_;
  unsigned in_channels_;
  unsigned out_channels_;
  double step_;  // source frames per output frame
  bool same_rate_;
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
