// An output stream on one device, in the device's default configuration (its output channel
// count and preferred rate, 16-bit samples). The stream calls its renderer on its own audio
// thread from start until it is destroyed or the sound server fails. Created by an AudioHost
// backend; any control thread may read it; never opened or closed on the audio thread.
#pragma once

#include <cstdint>

namespace pelmoran::audio_output {

// What a stream calls on its audio thread to fill `frames` interleaved frames. Must not block.
class StreamRenderer {
 public:
  virtual ~StreamRenderer() = default;
  virtual void render(std::int16_t* out, unsigned frames) noexcept = 0;
};

class OutputStream {
 public:
  // Frames per callback, and callbacks the sound server may hold ahead of the device. A warm
  // stream plays everything it renders after what is already queued, so the queue is how late a
  // new voice is heard (bench_playback_sessions). Smaller queues (128 x 2, 256 x 2 and 256 x 4
  // frames) started voices sooner but lost samples on a loaded machine; 512 x 4 did not.
  static constexpr unsigned kBufferFrames = 512;
  static constexpr unsigned kServerBuffers = 4;
  static constexpr unsigned kBufferedFrames = kBufferFrames * kServerBuffers;

  virtual ~OutputStream() = default;  // closes the device; the renderer is no longer called after
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  unsigned channels() const { return channels_; }
  unsigned sample_rate() const { return sample_rate_; }
  // True once the sound server dropped the stream; it then renders no more and is replaced.
  bool failed() const { return failed_impl(); }

 protected:
  OutputStream(unsigned channels, unsigned sample_rate) : channels_(channels), sample_rate_(sample_rate) {}
  virtual bool failed_impl() const = 0;

 private:
  unsigned channels_;
  unsigned sample_rate_;
};

}  // namespace pelmoran::audio_output
