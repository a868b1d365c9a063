/*
 * Checks that SourceAdapter turns a VectorSource of interleaved 16-bit samples into float frames
 * with the stream's channel count and rate. It covers channel mapping and mixdown, rate conversion
 * against the same tone made at the stream's rate, and that write_to in chunks gives what
 * next_frame gives frame by frame. It also checks some_sample and that invalid formats are
 * refused.
 */
#include "platform/audio_output/source_adapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "test_support/vector_source.h"

namespace pelmoran::audio_output {
namespace {

using test_support::VectorSource;

// The one frame buffer is reused, and push_back copies it, so each stored frame keeps its own
// values.
std::vector<std::vector<float>> all_frames(SourceAdapter& adapter, unsigned channels) {
  std::vector<std::vector<float>> frames;
  std::vector<float> frame(channels);
  while (adapter.next_frame(frame.data())) frames.push_back(frame);
  return frames;
}

// A refused create fails the calling test through EXPECT_TRUE, so the formats given here are meant
// to be accepted.
std::unique_ptr<SourceAdapter> adapt(std::uint16_t channels, std::uint32_t rate, std::vector<std::int16_t> samples,
                                     unsigned out_channels, unsigned out_rate) {
  auto adapter =
      SourceAdapter::create(std::make_unique<VectorSource>(channels, rate, std::move(samples)), out_channels, out_rate);
  EXPECT_TRUE(adapter.ok());
  return std::move(*adapter);
}

// Every source channel is heard: more source channels than stream channels are mixed down, each
// stream channel taking the mean of source channels k, k + n, k + 2n ...
TEST(SourceAdapter, MapsChannelsMixesDownAndPadsAShortLastFrame) {
  struct Case {
    std::uint16_t in;
    unsigned out;
    std::vector<std::int16_t> samples;
    std::vector<std::vector<float>> expected;  // in units of 1/32768
  };
  // Worked cases: {100, 300, 0, -32768} mixed to one channel gives (100 + 300) / 2 = 200 and
  // -32768 / 2 = -16384; with three source channels on two, channel 0 takes the mean of samples 2
  // and 4, which is 3, and channel 1 takes 10; extra stream channels and a short last frame are
  // filled with 0.
  const Case cases[] = {
      {2, 2, {1, -2, 32767, -32768}, {{1, -2}, {32767, -32768}}},
      {1, 2, {5, 6}, {{5, 5}, {6, 6}}},
      {2, 4, {1, 2}, {{1, 2, 0, 0}}},
      {2, 1, {100, 300, 0, -32768}, {{200}, {-16384}}},
      {4, 2, {1, 2, 3, 4}, {{2, 3}}},
      {3, 1, {3, 6, 9}, {{6}}},
      {3, 2, {2, 10, 4}, {{3, 10}}},
      {2, 2, {1, 2, 3}, {{1, 2}, {3, 0}}},
  };
  for (const auto& c : cases) {
    auto adapter = adapt(c.in, 48000, c.samples, c.out, 48000);
    auto frames = all_frames(*adapter, c.out);
    ASSERT_EQ(frames.size(), c.expected.size()) << c.in << " -> " << c.out;
    for (std::size_t f = 0; f < frames.size(); ++f)
      for (unsigned k = 0; k < c.out; ++k) EXPECT_EQ(frames[f][k] * 32768.0F, c.expected[f][k]);
    // The lone sample of a padded last frame counts too: {1, 2, 3} gives 3.
    EXPECT_EQ(adapter->samples_pulled(), c.samples.size());
    float dummy[4];
    // The dummy frame has room for four channels, the widest stream among the cases.
    EXPECT_FALSE(adapter->next_frame(dummy)) << "stays finished";
  }
}

// A converted tone against the same tone made at the stream's rate: kept where it is heard,
// gone where it would fold back into hearing.
TEST(SourceAdapter, ConvertsTheRateKeepingWhatIsHeardAndNothingThatFoldsBack) {
  struct Case {
    std::uint32_t in_rate;
    double freq;
    // A 48 kHz stream holds tones below 24 kHz, so these keep gain 1; 30000 and 40000 Hz would
    // fold back to 18000 and 8000 Hz, so they must come out silent.
    double kept;  // gain the tone should have after conversion
    double tolerance;
  };
  for (const Case c : {Case{44100, 1000, 1, 1e-4}, Case{44100, 15000, 1, 1e-4}, Case{22050, 440, 1, 1e-4},
                       Case{96000, 30000, 0, 3.2e-5}, Case{96000, 40000, 0, 3.2e-5}}) {
    constexpr double kAmplitude = 0.5;
    std::vector<std::int16_t> tone;
    // One second of input at any rate should become about 48000 output frames.
    for (std::uint32_t i = 0; i < c.in_rate; ++i)
      for (int channel = 0; channel < 2; ++channel)
        tone.push_back(static_cast<std::int16_t>(
            std::lround(kAmplitude * 32767 * std::sin(2 * std::numbers::pi * c.freq * i / c.in_rate))));
    auto adapter = adapt(2, c.in_rate, tone, 2, 48000);
    const auto frames = all_frames(*adapter, 2);
    EXPECT_NEAR(static_cast<double>(frames.size()), 48000, 2) << c.in_rate;
    double worst = 0;
    // The first and last 500 frames are skipped: there the filter is answering the tone's start
    // and stop, not the steady tone.
    for (std::size_t i = 500; i + 500 < frames.size(); ++i) {  // past the ends, where the tone starts and stops
      // The tone was made at 0.5 × 32767 and the output is in units of 1/32768, hence the 32767 /
      // 32768 scale.
      const double want = c.kept * kAmplitude * 32767 / 32768 *
                          std::sin(2 * std::numbers::pi * c.freq * static_cast<double>(i) / 48000);
      worst = std::max({worst, std::abs(frames[i][0] - want), std::abs(frames[i][1] - want)});
    }
    EXPECT_LT(worst, c.tolerance) << c.freq << " Hz at " << c.in_rate << " Hz";
  }
}

TEST(SourceAdapter, WritesChunksAcrossItsBlocksAsFrameByFrame) {
  // Each case runs over several of the adapter's blocks, with chunks that do not line up with them.
  struct Case {
    std::uint16_t in;
    std::uint32_t in_rate;
    unsigned out;
  };
  // The 3001 samples leave a partial last frame for both two and three source channels.
  std::vector<std::int16_t> ramp;
  for (int i = 0; i < 3001; ++i) ramp.push_back(static_cast<std::int16_t>(i * 7 - 9000));
  for (const Case c : {Case{2, 48000, 2}, Case{1, 48000, 2}, Case{2, 44100, 2}, Case{1, 22050, 2}, Case{2, 96000, 1},
                       Case{3, 32000, 2}}) {
    auto one_by_one = adapt(c.in, c.in_rate, ramp, c.out, 48000);
    const auto frames = all_frames(*one_by_one, c.out);
    for (const unsigned chunk : {1U, 100U, 512U, 4096U}) {
      auto adapter = adapt(c.in, c.in_rate, ramp, c.out, 48000);
      // One chunk of room past the expected frames lets the final call, made after a full last
      // chunk, stay in bounds.
      std::vector<float> out((frames.size() + chunk) * c.out, 0.25F);  // written over, not added to
      std::size_t done = 0;
      // The first write shorter than the chunk ends the loop; if the frames end exactly on a
      // chunk, one more call returns 0.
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

TEST(SampleSource, SomeSampleIsAnEngagedOptional) {
  for (std::int16_t v :
       {std::int16_t{0}, std::int16_t{1}, std::int16_t{-1}, std::int16_t{32767}, std::int16_t{-32768}}) {
    // A zero sample still gives an engaged optional, so it cannot be taken for having no sample.
    const auto made = some_sample(v);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, v);
    EXPECT_EQ(made, std::optional<std::int16_t>(v));
  }
}

// A source with 0 or 33 channels, or a rate of 0, is refused, and SampleBuffer refuses 0 channels
// and a rate of 0 as well.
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
