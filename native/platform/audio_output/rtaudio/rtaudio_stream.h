// RtAudio backend: an output stream on the PulseAudio API. Opened by the RtAudio host under the
// backend lock; its audio thread is RtAudio's.
#pragma once

#include <RtAudio.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/audio_output/device_list.h"
#include "platform/audio_output/output_stream.h"
#include "platform/core/result.h"

namespace pelmoran::audio_output {

// RtAudio 5.2's PulseAudio backend keeps the main loop of its device probe in process-wide
// variables: two probes at once hang one of them for good (measured with two sessions starting
// together). Hold this lock around every backend call that may probe or touch the server
// (creating an RtAudio object, listing devices, opening and closing streams).
std::mutex& rtaudio_lock();

// An RtAudio object on PulseAudio that prints nothing on its own. Throws RtAudioError.
std::unique_ptr<RtAudio> new_rtaudio();

class RtAudioStream final : public OutputStream {
 public:
  // Opens and starts the stream; call under rtaudio_lock(). Fails with RtAudio's text.
  static Result<std::unique_ptr<OutputStream>> open(const AudioDeviceInfo& device, unsigned channels,
                                                    unsigned sample_rate, StreamRenderer& renderer);
  ~RtAudioStream() override;

 private:
  RtAudioStream(unsigned channels, unsigned sample_rate, StreamRenderer& renderer)
      : OutputStream(channels, sample_rate), renderer_(renderer) {}
  bool failed_impl() const override { return failed_.load(); }
  static int on_audio(void* out, void* in, unsigned frames, double time, RtAudioStreamStatus status, void* self);
  static void on_error(RtAudioError::Type type, const std::string& text);

  std::unique_ptr<RtAudio> rtaudio_;
  StreamRenderer& renderer_;
  std::atomic<bool> failed_{false};
};

}  // namespace pelmoran::audio_output
