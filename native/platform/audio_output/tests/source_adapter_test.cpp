#include "platform/audio_output/source_adapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "test_support/vector_source.h"

namespace pelmoran::audio_output {
namespace {

using test_support::VectorSource;

std::vector<std::vector<float>> all_frames(SourceAdapter& adapter, unsigned channels) {
  std::vector<std::vector<float>> frames;
  std::vector<float> frame(channels);
  while (adapter.next_frame(frame.data())) frames.push_back(frame);
  return frames;
}

std::unique_ptr<SourceAdapter> adapt(std::uint16_t channels, std::uint32_t rate, std::vector<std::int16_t> samples,
                                     unsigned out_channels, unsigned out_rate) {
  auto adapter =
      SourceAdapter::create(std::make_unique<VectorSource>(channels, rate, std::move(samples)), out_channels, out_rate);
  EXPECT_TRUE(adapter.ok());
  return std::move(*adapter);
}

TEST(SourceAdapter, MapsChannelsAndPadsAShortLastFrame) {
  struct Case {
    std::uint16_t in;
    unsigned out;
    std::vector<std::int16_t> samples;
    std::vector<std::vector<float>> expected;  // in units of 1/32768
  };
  const Case cases[] = {
      {2, 2, {1, -2, 32767, -32768}, {{1, -2}, {32767, -32768}}},
      {1, 2, {5, 6}, {{5, 5}, {6, 6}}},
      {2, 4, {1, 2}, {{1, 2, 0, 0}}},
      {4, 2, {1, 2, 3, 4}, {{1, 2}}},
      {2, 2, {1, 2, 3}, {{1, 2}, {3, 0}}},
  };
  for (const auto& c : cases) {
    auto adapter = adapt(c.in, 48000, c.samples, c.out, 48000);
    auto frames = all_frames(*adapter, c.out);
    ASSERT_EQ(frames.size(), c.expected.size()) << c.in << " -> " << c.out;
    for (std::size_t f = 0; f < frames.size(); ++f)
      for (unsigned k = 0; k < c.out; ++k) EXPECT_EQ(frames[f][k] * 32768.0F, c.expected[f][k]);
    EXPECT_EQ(adapter->samples_pulled(), c.samples.size());
    float dummy[4];
    EXPECT_FALSE(adapter->next_frame(dummy)) << "stays finished";
  }
}

TEST(SourceAdapter, ConvertsTheRateWithoutChangingThePitch) {
  constexpr double kFreq = 1000;
  std::vector<std::int16_t> tone;
  for (int i = 0; i < 44100; ++i)
    tone.push_back(static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * kFreq * i / 44100))));
  auto adapter = adapt(1, 44100, tone, 1, 48000);
  auto frames = all_frames(*adapter, 1);
  EXPECT_NEAR(static_cast<double>(frames.size()), 48000, 2);
  // Against the same tone made at 48 kHz: linear interpolation is close at 1 kHz.
  double worst = 0;
  for (std::size_t i = 0; i + 2 < frames.size(); ++i) {  // the last frame is held, not interpolated
    const double want = 16000 * std::sin(2 * std::numbers::pi * kFreq * static_cast<double>(i) / 48000) / 32768;
    worst = std::max(worst, std::abs(frames[i][0] - want));
  }
  EXPECT_LT(worst, 0.005);
}

TEST(SourceAdapter, WritesChunksAcrossItsBlocksAsFrameByFrame) {
  // Each case runs over several of the adapter's blocks, with chunks that do not line up with them.
  struct Case {
    std::uint16_t in;
    std::uint32_t in_rate;
    unsigned out;
  };
  std::vector<std::int16_t> ramp;
  for (int i = 0; i < 3001; ++i) ramp.push_back(static_cast<std::int16_t>(i * 7 - 9000));
  for (const Case c : {Case{2, 48000, 2}, Case{1, 48000, 2}, Case{2, 44100, 2}, Case{1, 22050, 2}, Case{2, 96000, 1},
                       Case{3, 32000, 2}}) {
    auto one_by_one = adapt(c.in, c.in_rate, ramp, c.out, 48000);
    const auto frames = all_frames(*one_by_one, c.out);
    for (const unsigned chunk : {1U, 100U, 512U, 4096U}) {
      auto adapter = adapt(c.in, c.in_rate, ramp, c.out, 48000);
      std::vector<float> out((frames.size() + chunk) * c.out, 0.25F);  // written over, not added to
      std::size_t done = 0;
      for (unsigned written = chunk; written == chunk; done += written)
        written = adapter->write_to(out.data() + done * c.out, chunk);
      ASSERT_EQ(done, frames.size()) << c.in << "ch at " << c.in_rate << ", chunks of " << chunk;
      EXPECT_EQ(adapter->write_to(out.data(), chunk), 0U) << "stays finished";
      for (std::size_t f = 0; f < frames.size(); ++f)
        for (unsigned k = 0; k < c.out; ++k)
          ASSERT_EQ(out[f * c.out + k], frames[f][k]) << c.in_rate << " frame " << f << " chunk " << chunk;
    }
  }
}

TEST(SourceAdapter, InterpolatesLinearlyBetweenSourceFrames) {
  // Half the stream's rate: every other frame lies halfway between two source frames; the last one is held.
  std::vector<std::int16_t> ramp;
  for (int i = 0; i < 600; ++i) ramp.push_back(static_cast<std::int16_t>(i * i % 20000));
  auto adapter = adapt(1, 24000, ramp, 1, 48000);
  const auto frames = all_frames(*adapter, 1);
  ASSERT_EQ(frames.size(), 2 * ramp.size());
  for (std::size_t j = 0; j < frames.size(); ++j) {
    const float a = ramp[j / 2], b = j % 2 == 0 || j / 2 + 1 == ramp.size() ? a : ramp[j / 2 + 1];
    ASSERT_EQ(frames[j][0] * 32768.0F, (a + b) / 2) << j;
  }
}

TEST(SampleSource, SomeSampleIsAnEngagedOptional) {
  for (std::int16_t v :
       {std::int16_t{0}, std::int16_t{1}, std::int16_t{-1}, std::int16_t{32767}, std::int16_t{-32768}}) {
    const auto made = some_sample(v);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, v);
    EXPECT_EQ(made, std::optional<std::int16_t>(v));
  }
}

TEST(SourceAdapter, RefusesUnsupportedFormats) {
  EXPECT_FALSE(SourceAdapter::create(
                   std::make_unique<test_support::VectorSource>(0, 48000, std::vector<std::int16_t>{}), 2, 48000)
                   .ok());
  EXPECT_FALSE(SourceAdapter::create(
                   std::make_unique<test_support::VectorSource>(33, 48000, std::vector<std::int16_t>{}), 2, 48000)
                   .ok());
  EXPECT_FALSE(
      SourceAdapter::create(std::make_unique<test_support::VectorSource>(2, 0, std::vector<std::int16_t>{}), 2, 48000)
          .ok());
  EXPECT_FALSE(SampleBuffer::create(0, 48000, std::vector<std::int16_t>{}).ok());
  EXPECT_FALSE(SampleBuffer::create(2, 0, std::vector<std::int16_t>{}).ok());
}

}  // namespace
}  // namespace pelmoran::audio_output
