// An output stream on one device of the audio host, in the device's default configuration (its
// output channel count and preferred rate, 16-bit samples). A Player renders into it. Opening and
// closing block while the sound server is asked: call them from a control thread, never from
// the audio thread.
#pragma once

#include <RtAudio.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/audio_output/device_list.h"
#include "platform/core/result.h"

namespace pelmoran::audio_output {

// What a stream calls on its audio thread to fill `frames` interleaved frames. Must not block.
class StreamRenderer {
 public:
  virtual ~StreamRenderer() = default;
  virtual void render(std::int16_t* out, unsigned frames) noexcept = 0;
};

class OutputStream {
 public:
  // Frames per callback. 256 underran now and then on a loaded machine (1 run in 6 had a gap);
  // 512 keeps the sound about 40 ms ahead of the device, which bounds how late a settings change
  // is heard.
  static constexpr unsigned kBufferFrames = 512;

  // Fails with the backend's error text.
  static Result<std::unique_ptr<OutputStream>> open(const AudioDeviceInfo& device);
  ~OutputStream();  // closes the device
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Frames the sound server may hold between the renderer and the device.
  static constexpr unsigned kBufferedFrames = kBufferFrames * 4;

  unsigned channels() const { return channels_; }
  unsigned sample_rate() const { return sample_rate_; }

  // Makes `renderer` the one the audio thread will call; one renderer at a time.
  Result<void> attach(StreamRenderer* renderer);
  // Starts calling the attached renderer on the audio thread.
  Result<void> start();
  // Stops at once (what is buffered is dropped, not drained) and detaches the renderer; when it
  // returns the renderer is no longer called.
  void abort();

 private:
  OutputStream() = default;
  static int on_audio(void* out, void* in, unsigned frames, double time, RtAudioStreamStatus status, void* self);

  std::unique_ptr<RtAudio> host_;
  unsigned channels_ = 0;
  unsigned sample_rate_ = 0;
  std::atomic<StreamRenderer*> renderer_{nullptr};
  std::atomic<bool> rendering_{false};
};

}  // namespace pelmoran::audio_output
