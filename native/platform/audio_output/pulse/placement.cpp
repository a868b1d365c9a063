/*
 * Turns one server timing answer into frame positions: the frame the device plays now, and the
 * later frame where a change placed now is heard.
 */
#include "platform/audio_output/pulse/placement.h"

#include <algorithm>
#include <cmath>

namespace pelmoran::audio_output {

namespace {
double frames_of(std::uint64_t usec, double rate) { return static_cast<double>(usec) * rate / 1e6; }
}  // namespace

double playing_frame(const ServerTiming& timing, double rate) noexcept {
  // At 48000 Hz with 96000 frames read, a 20000 us sink (960 frames) and 0.01 s since measuring:
  // 96000 - 960 + 480 = 95520.
  return static_cast<double>(timing.read_frames) - frames_of(timing.sink_usec, rate) + timing.since_measured_sec * rate;
}

std::uint64_t placement_frame(const ServerTiming& timing, double rate, std::uint64_t margin_usec) noexcept {
  const auto frames = [rate](std::uint64_t usec) { return frames_of(usec, rate); };
  const double playing = playing_frame(timing, rate);
  const double sink = frames(std::max(timing.sink_usec, timing.configured_sink_usec));
  const double period = frames(timing.configured_sink_usec + margin_usec);
  return std::max(timing.read_frames, static_cast<std::uint64_t>(std::max(0.0, std::round(playing + sink + period))));
}

}  // namespace pelmoran::audio_output
