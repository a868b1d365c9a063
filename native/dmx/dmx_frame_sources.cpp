/*
 * Builds DMX channel values for the traffic loop's synthetic sources: a float-to-byte clamp, a
 * triangle wave driven by the tick count, and a sine, cosine and random pattern.
 */
#include "dmx/dmx_frame_sources.h"

#include <cmath>
#include <random>

namespace pelmoran::dmx {
namespace {

// The triangle rises over the first 220 ticks of the period and falls over the last 220.
constexpr std::uint64_t kTrianglePeriod = 440;  // ticks: 9.68 s at 22 ms

std::uint8_t random_byte() {
  // Each thread seeds its own engine once, so no lock is needed.
  thread_local std::mt19937 engine{std::random_device{}()};
  thread_local std::uniform_int_distribution<int> byte(0, 255);
  return static_cast<std::uint8_t>(byte(engine));
}

}  // namespace

std::uint8_t channel_value(float level) {
  if (!(level > 0.0f)) return 0;  // NaN too
  if (level >= 255.0f) return 255;
  return static_cast<std::uint8_t>(level);
}

std::uint8_t triangle_level(std::uint64_t tick) {
  const std::uint64_t k = tick % kTrianglePeriod;
  // k = 330 gives 110, which is 127.5 and truncates to 127.
  const std::uint64_t rise = k < kTrianglePeriod / 2 ? k : kTrianglePeriod - k;
  return channel_value(static_cast<float>(rise) / 220.0f * 255.0f);
}

void write_synthetic_pattern(enttec::DmxFrame& frame, float t) {
  // sin × 127 + 128 spans 1 to 255, so the clamp only truncates.
  frame[0] = channel_value(std::sin(2.0f * t) * 127.0f + 128.0f);
  frame[1] = channel_value(std::cos(3.0f * t) * 127.0f + 128.0f);
  frame[2] = channel_value(std::sin(5.0f * t) * 127.0f + 128.0f);
  frame[10] = random_byte();
  frame[11] = random_byte();
  frame[12] = random_byte();
}

}  // namespace pelmoran::dmx
