// An output stream on one device, in the device's default configuration (its output channel
// count and preferred rate, 16-bit samples). The stream calls its renderer on its own audio
// thread from start until it is destroyed or the sound server fails. Created by an AudioHost
// backend; any control thread may read it or wake it; never opened or closed on the audio thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace pelmoran::audio_output {

// Where a stream's frames are heard: frame `frame` at instant `at`, `rate` frames a second.
struct FrameClock {
  std::uint64_t frame = 0;
  std::chrono::steady_clock::time_point at{};
  double rate = 0;

  // The frame heard at `instant` (0 for an instant before the stream's first frame).
  std::uint64_t frame_at(std::chrono::steady_clock::time_point instant) const noexcept {
    const double offset = std::chrono::duration<double>(instant - at).count() * rate;
    return static_cast<std::uint64_t>(std::max(0.0, std::round(static_cast<double>(frame) + offset)));
  }
};

// What a stream calls on its audio thread. None of it may block.
class StreamRenderer {
 public:
  virtual ~StreamRenderer() = default;
  // Fills the next `frames` interleaved frames.
  virtual void render(std::int16_t* out, unsigned frames) noexcept = 0;
  // Frames rendered so far (the stream's write position).
  virtual std::uint64_t rendered() const noexcept = 0;
  // True while voices wait to be started or cut by a rewrite. Render never does either: a voice
  // taken up by an ordinary render would sound a queue late, and a cut one would play out its
  // queued tail.
  virtual bool has_changes() const noexcept = 0;
  // Starts the waiting voices and takes the cut ones out of the frames already rendered, each at
  // the frame `clock` says its instant is heard at, but never before `from` (the first frame a
  // change can still reach; at the earliest the lead-in's end and the oldest frame kept); without
  // a clock, all of them at `from`. Writes the frames that changed again into `out`, at most
  // `max_frames`: the last frames before rendered() that the stream sends once more. 0: nothing
  // to send again (new voices then start when the render reaches their frame).
  virtual unsigned rewrite(std::uint64_t from, const FrameClock* clock, std::int16_t* out,
                           unsigned max_frames) noexcept = 0;
};

class OutputStream {
 public:
  // What the server holds of ours ahead of the device, and the least it asks for at a time. A
  // queue this long keeps sound going through a busy moment (queues of 128 x 2 and 256 x 2 frames
  // lost samples on a loaded machine); few requests keep an idle output cheap. The server makes
  // the sink's latency the queue less two requests (64 frames).
  static constexpr unsigned kQueuedFrames = 4096;
  static constexpr unsigned kRequestFrames = 2016;
  // How long after a voice's start (or cut) was asked for it is heard. A fixed delay rather than
  // "as soon as it can be placed", so that voices set up or placed a little later than others in
  // a burst are still heard exactly as far apart as they were asked for: it covers the placement's
  // own lead (about 3.2 ms) and the time between the ask and the placement.
  static constexpr std::chrono::microseconds kStartLatency{6000};

  virtual ~OutputStream() = default;  // closes the device; the renderer is no longer called after
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  unsigned channels() const { return channels_; }
  unsigned sample_rate() const { return sample_rate_; }
  // True once the sound server dropped the stream; it then renders no more and is replaced.
  bool failed() const { return failed_impl(); }
  // Tells the audio thread that voices wait to start. Never blocks.
  virtual void wake() noexcept = 0;

 protected:
  OutputStream(unsigned channels, unsigned sample_rate) : channels_(channels), sample_rate_(sample_rate) {}
  virtual bool failed_impl() const = 0;

 private:
  unsigned channels_;
  unsigned sample_rate_;
};

}  // namespace pelmoran::audio_output
