// PulseAudio backend: a device's warm output stream on the process's one connection. It keeps a
// queue in the server (kQueuedFrames) so a busy machine does not starve it, with a short sink
// latency. Voices started or cut while the queue is full are mixed into or out of the queued
// frames again (StreamRenderer::rewrite) at the frame their instant is heard at, by the server's
// timing of where the device plays: each is heard, or stops, the same short time after the call
// instead of after the queue. The timing is kept fresh in the background, so a wake places at
// once rather than after a round trip to a server that a burst of cues keeps busy.
//
// Threads: opened and destroyed on a control thread; the renderer is called on the connection's
// loop thread (the audio thread); `wake` may be called from any thread and never blocks.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/audio_output/device_list.h"
#include "platform/audio_output/output_stream.h"
#include "platform/audio_output/pulse/placement.h"
#include "platform/audio_output/pulse/pulse_connection.h"
#include "platform/core/result.h"

namespace pelmoran::audio_output {

class PulseStream final : public OutputStream {
 public:
  // Opens and starts the stream on the device's sink (its host_output). Fails with the server's text.
  static Result<std::unique_ptr<OutputStream>> open(const AudioDeviceInfo& device, unsigned channels,
                                                    unsigned sample_rate, StreamRenderer& renderer);
  ~PulseStream() override;

  void wake() noexcept override;

 private:
  // More than the server may hold of ours, so a rewrite reaches back to its read position.
  static constexpr unsigned kRewriteFrames = 2 * kQueuedFrames;
  // Beyond two sink latencies, for the trip of the timing and the rewrite to and from the server.
  static constexpr pa_usec_t kPlacementMarginUs = 500;
  // A new stream is used once it has played this much beyond its first queue, or after the limit:
  // an idle sink may first play out what it rendered ahead (a null sink, up to 2 s).
  static constexpr unsigned kSettleFrames = 480;
  static constexpr auto kSettleLimit = std::chrono::milliseconds(3000);
  static constexpr auto kSettlePoll = std::chrono::milliseconds(5);
  // Timing answers asked for before waiting voices start at the end of the queue instead.
  static constexpr unsigned kTimingTries = 3;
  // A timing answer places voices for this long after it was measured (the device's clock drifts
  // from ours by well under 0.1 % of that), and is asked for again once this old.
  static constexpr auto kTimingUsable = std::chrono::milliseconds(500);
  static constexpr auto kTimingRefresh = std::chrono::milliseconds(200);
  using Clock = std::chrono::steady_clock;

  struct MeasuredTiming {
    ServerTiming server;  // its since_measured_sec is 0
    Clock::time_point measured;
  };

  PulseStream(unsigned channels, unsigned sample_rate, StreamRenderer& renderer);
  bool failed_impl() const override { return failed_.load(); }
  Result<void> connect(pa_context* context, const PulseSink& sink);
  Result<void> settle();  // with the loop's lock held

  // Loop thread.
  static void on_state(pa_stream* stream, void* self);
  static void on_write(pa_stream* stream, std::size_t bytes, void* self);
  static void on_wake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self);
  static void on_timing(pa_stream* stream, int success, void* self);
  void ask_timing();
  bool keep_timing(Clock::time_point answered_at);  // false: the answer was unusable
  bool timing_younger_than(Clock::duration age, Clock::time_point now) const;
  void place_waiting_voices();  // from the kept timing
  void place_at_write_position();

  PulseConnection& connection_;
  StreamRenderer& renderer_;
  const std::size_t frame_bytes_;
  pa_stream* stream_ = nullptr;  // under the loop's lock
  pa_io_event* wake_event_ = nullptr;
  int wake_fd_ = -1;
  bool timing_pending_ = false;           // loop thread
  unsigned timing_failures_ = 0;          // loop thread
  Clock::time_point timing_asked_;        // loop thread (settle: under its lock)
  std::optional<MeasuredTiming> timing_;  // loop thread (settle: under its lock): the last usable answer
  std::vector<std::int16_t> rewritten_;   // loop thread: frames mixed again for a rewrite
  std::atomic<bool> failed_{false};
};

}  // namespace pelmoran::audio_output
