// The spectrum feed of one playing session: a circular buffer of the latest 8192 output values,
// and every 1024 recorded frames a windowed 8192-point transform folded into 64 logarithmic bands
// from 20 Hz to 20 kHz, handed to the emitter as "fft_data". The step is computed only while the
// page listens for "fft_data" (one atomic read per step); values are recorded all the same, so the
// first spectrum after a page starts listening covers the latest 8192 values.
//
// Built on the playback thread (makes the transform plan and every buffer the step needs);
// `record` and `step` run on the audio output thread and never block or allocate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/fft_emitter.h"
#include "platform/core/app_handle.h"
#include "platform/fft/fft_plan.h"

namespace pelmoran::audio {

class SpectrumFeed {
 public:
  static constexpr std::size_t kSize = 8192;
  static constexpr std::size_t kLevels = kSize / 2;
  static constexpr std::uint32_t kFramesPerStep = 1024;

  // Without `app` nothing is computed or emitted. Asks `app` for its listener count once, here.
  SpectrumFeed(AppHandlePtr app, std::string session_id, std::uint32_t sample_rate);
  ~SpectrumFeed();
  SpectrumFeed(const SpectrumFeed&) = delete;
  SpectrumFeed& operator=(const SpectrumFeed&) = delete;

  void record(float value) noexcept {
    buffer_[write_index_] = value;
    write_index_ = (write_index_ + 1) & (kSize - 1);
    ++frame_counter_;
  }

  // After every sample: acts once 1024 frames were recorded since the last step.
  void step() noexcept {
    if (frame_counter_ > kFramesPerStep - 1) {
      if (mailbox_ && listeners_->load(std::memory_order_relaxed) > 0) {
        mailbox_->post(compute_bands());
        ++steps_computed_;
      }
      frame_counter_ = 0;
    }
  }

  // Window, transform, levels and bands of the buffer as it stands (exposed for tests).
  const SpectrumBands& compute_bands() noexcept;
  // How many steps computed a spectrum (for tests and diagnostics).
  std::uint64_t steps_computed() const noexcept { return steps_computed_; }

 private:
  struct BandSpan {
    float p_lo, p_hi;
  };

  std::shared_ptr<SpectrumMailbox> mailbox_;
  ListenerCount listeners_;
  fft::ForwardFft plan_;
  std::array<float, kSize> buffer_{};
  std::size_t write_index_ = 0;
  std::uint32_t frame_counter_ = 0;
  std::uint64_t steps_computed_ = 0;
  std::array<float, kLevels> powers_{};  // squared magnitude per bin
  std::array<BandSpan, kSpectrumBands> spans_{};
  SpectrumBands bands_{};
};

}  // namespace pelmoran::audio
