/*
 * Table checks of the pure helpers: port-name parsing, float-to-channel conversion, the triangle
 * ramp and the synthetic pattern's six channels.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dmx/dmx_frame_sources.h"
#include "dmx/dmx_port_name.h"

namespace pelmoran::dmx {
namespace {

// Only an exact lowercase `serial-` at the very start counts, and repeats of it are stripped:
// `serial-x-serial-` keeps its inner `serial-`.
TEST(SerialPortName, StripsEveryLeadingPrefixAndRefusesOtherIds) {
  struct Case {
    const char* id;
    std::optional<std::string> port;
  };
  const Case cases[] = {
      {"serial-COM3", "COM3"},
      {"serial-serial-COM3", "COM3"},
      {"serial-", ""},
      {"serial-/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"serial-x-serial-", "x-serial-"},
      {"serial", std::nullopt},
      {"Serial-COM3", std::nullopt},
      {"dmx-loop-1", std::nullopt},
      {"", std::nullopt},
      {" serial-COM3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(serial_port_name(c.id), c.port) << c.id;
}

TEST(FrameSources, ChannelValuesAreClampedAndTruncated) {
  // Levels truncate toward zero and are clamped to 0–255; NaN gives 0.
  const std::pair<float, int> cases[] = {{254.99f, 254}, {255.0f, 255}, {300.0f, 255}, {0.99f, 0},
                                         {-1.0f, 0},     {127.5f, 127}, {NAN, 0}};
  for (auto [level, value] : cases) EXPECT_EQ(channel_value(level), value) << level;
}

TEST(FrameSources, TriangleRisesAndFallsOverFourHundredFortyTicks) {
  // 220 ticks up, 220 down: tick 440 is back at 0 and tick 441 repeats tick 1.
  const std::pair<std::uint64_t, int> cases[] = {{1, 1},   {110, 127}, {220, 255}, {330, 127},
                                                 {440, 0}, {441, 1},   {660, 255}};
  for (auto [tick, level] : cases) EXPECT_EQ(triangle_level(tick), level) << tick;
}

TEST(FrameSources, SyntheticPatternWritesOnlyItsSixChannels) {
  enttec::DmxFrame frame;
  // Filling with 0x42 makes any channel the pattern touches outside its six stand out.
  frame.fill(0x42);
  write_synthetic_pattern(frame, 0.0f);
  EXPECT_EQ(frame[0], 128);
  EXPECT_EQ(frame[1], 255);
  EXPECT_EQ(frame[2], 128);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (i <= 2 || (i >= 10 && i <= 12)) continue;
    EXPECT_EQ(frame[i], 0x42) << "channel " << i + 1;
  }
  write_synthetic_pattern(frame, 0.25f);  // sin(0.5)*127+128 = 188.88...
  EXPECT_EQ(frame[0], 188);
}

}  // namespace
}  // namespace pelmoran::dmx
