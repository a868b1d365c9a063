// Where the warm output places waiting voices (or cuts) inside the frames it has queued, from one
// timing answer of the sound server. Pure arithmetic; any thread, including the audio thread.
#pragma once

#include <cstdint>

namespace pelmoran::audio_output {

struct ServerTiming {
  std::uint64_t read_frames = 0;           // frames the server had read when it measured
  std::uint64_t sink_usec = 0;             // what the sink held then, ahead of the device
  std::uint64_t configured_sink_usec = 0;  // the sink's configured latency
  double since_measured_sec = 0;           // from the measurement to now
};

// The frame the device plays now (`since_measured_sec` after the measurement).
double playing_frame(const ServerTiming& timing, double rate) noexcept;

// The first frame a change placed now is heard at: the frame the device plays now, plus one sink
// latency for what the sink holds (more, while it holds more than configured), one for a period
// it may read before the rewrite arrives, and `margin_usec` for the trip. Never behind what the
// server has read.
std::uint64_t placement_frame(const ServerTiming& timing, double rate, std::uint64_t margin_usec) noexcept;

}  // namespace pelmoran::audio_output
