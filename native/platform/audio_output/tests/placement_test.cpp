// Where a change lands in the queued frames, from the server's timing (48 kHz).
#include "platform/audio_output/pulse/placement.h"

#include <gtest/gtest.h>

namespace pelmoran::audio_output {
namespace {

TEST(Placement, IsTwoSinkLatenciesAndTheMarginAfterTheFrameThatPlaysNow) {
  struct Case {
    const char* what;
    ServerTiming timing;
    std::uint64_t margin_usec, frame;
  };
  const Case cases[] = {
      // 1333 us = 64 frames; the margin 500 us = 24 frames.
      {"steady sink", {48000, 1333, 1333, 0}, 500, 48000 - 64 + 64 + 64 + 24},
      {"the sink holds more than configured, just after it changed",
       {48000, 5000, 1333, 0},
       500,
       48000 - 240 + 240 + 64 + 24},
      {"the answer was read 2 ms after the server measured", {48000, 1333, 1333, 0.002}, 500, 48000 + 96 + 64 + 24},
      {"no margin, an idle sink", {48000, 0, 0, 0}, 0, 48000},
      {"never behind what the server has read", {480, 20000, 0, 0}, 0, 480},
  };
  for (const auto& c : cases) EXPECT_EQ(placement_frame(c.timing, 48000, c.margin_usec), c.frame) << c.what;
}

}  // namespace
}  // namespace pelmoran::audio_output
