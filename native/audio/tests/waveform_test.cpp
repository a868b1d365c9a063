#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "audio/audio_progress.h"
#include "audio/waveform.h"

namespace pelmoran::audio {
namespace {

TEST(Waveform, DurationCountsFramesAndTreatsZeroFactorsAsOne) {
  EXPECT_EQ(audio_duration_secs(264600, 2, 44100), 3.0);
  EXPECT_EQ(audio_duration_secs(4000, 1, 8000), 0.5);
  EXPECT_EQ(audio_duration_secs(10, 0, 0), 10.0);
  EXPECT_EQ(audio_duration_secs(0, 2, 44100), 0.0);
}

TEST(Waveform, PointCountIsOnePer10MsWithinLimits) {
  struct Case {
    double secs;
    std::size_t points;
  };
  const Case cases[] = {
      {0, 500},        {0.2, 500},   {5.009, 500},  {5.01, 501},    {60, 6000},
      {599.99, 59999}, {600, 60000}, {1200, 60000}, {1e300, 60000}, {std::numeric_limits<double>::infinity(), 60000}};
  for (const auto& c : cases) EXPECT_EQ(waveform_point_count(c.secs), c.points) << c.secs;
}

TEST(Waveform, PeaksAreTheLargestMagnitudeOfEach5MsBlock) {
  // 3 s of 44.1 kHz stereo: blocks of 441 samples, 600 peaks.
  std::vector<std::int16_t> stereo(264600, 0);
  stereo[440] = -16384;  // last sample of block 0
  stereo[441] = 8192;    // first of block 1
  stereo[264599] = -32768;
  const auto peaks = block_peaks(stereo, 2, 44100);
  ASSERT_EQ(peaks.size(), 600u);
  EXPECT_EQ(peaks[0], 0.5f);
  EXPECT_EQ(peaks[1], 0.25f);
  EXPECT_EQ(peaks[2], 0.0f);
  EXPECT_EQ(peaks[599], 1.0f);

  // Mono 8 kHz: blocks of 40; the last block may be shorter.
  std::vector<std::int16_t> mono(81, 0);
  mono[39] = 100;
  mono[80] = 200;
  const auto short_peaks = block_peaks(mono, 1, 8000);
  ASSERT_EQ(short_peaks.size(), 3u);
  EXPECT_EQ(short_peaks[0], 100.0f / 32768);
  EXPECT_EQ(short_peaks[1], 0.0f);
  EXPECT_EQ(short_peaks[2], 200.0f / 32768);

  // Rates under 200 Hz still make blocks of one sample.
  EXPECT_EQ(block_peaks(std::vector<std::int16_t>(5, 1), 1, 100).size(), 5u);
  EXPECT_TRUE(block_peaks({}, 2, 44100).empty());
}

TEST(Waveform, SixHundredPeaksOnFiveHundredPointsDoublePointsFourNineFourteen) {
  // Light one peak at a time and see which points take it.
  std::vector<int> peaks_per_point(500, 0);
  for (std::size_t k = 0; k < 600; ++k) {
    std::vector<float> peaks(600, 0.0f);
    peaks[k] = 1.0f;
    const auto points = waveform_points(peaks, 500);
    int lit = 0;
    for (std::size_t l = 0; l < points.size(); ++l)
      if (points[l] == 1.0f) ++lit, ++peaks_per_point[l];
    EXPECT_EQ(lit, 1) << "peak " << k;
  }
  for (std::size_t l = 0; l < 500; ++l) EXPECT_EQ(peaks_per_point[l], l % 5 == 4 ? 2 : 1) << "point " << l;
}

TEST(Waveform, FewerPeaksThanPointsRepeatAndNoPeaksGiveZeros) {
  const std::vector<float> peaks{0.1f, 0.2f, 0.3f};
  EXPECT_EQ(waveform_points(peaks, 7), (std::vector<float>{0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f}));
  EXPECT_EQ(waveform_points({}, 500), std::vector<float>(500, 0.0f));
  // Many peaks per point: each point is the largest of its span.
  const std::vector<float> many{0.1f, 0.4f, 0.3f, 0.2f, 0.0f, 0.05f};
  EXPECT_EQ(waveform_points(many, 3), (std::vector<float>{0.4f, 0.3f, 0.05f}));
}

std::vector<double> reported(double expected, std::uint64_t interval, std::vector<std::uint64_t> chunks) {
  ProgressMeter meter(expected, interval);
  std::vector<double> out;
  for (const auto count : chunks) meter.advance(count, [&](double p) { out.push_back(p); });
  return out;
}

TEST(ProgressMeter, ReportsGrowingWholePercentsAtEachIntervalUpTo98) {
  using V = std::vector<double>;
  // 3 s of 44.1 kHz stereo read in chunks that do not line up with the interval.
  EXPECT_EQ(reported(264600, 44100, std::vector<std::uint64_t>(65, 4096)), (V{16, 33, 50, 66, 83, 98}));
  // One large chunk crosses several checks at once.
  EXPECT_EQ(reported(264600, 44100, {264600}), (V{16, 33, 50, 66, 83, 98}));
  // Mono 8 kHz: checked every 4000 samples.
  EXPECT_EQ(reported(8000, 4000, {3999}), V{});
  EXPECT_EQ(reported(8000, 4000, {4000, 4000}), (V{50, 98}));
  // An estimate far below the real count reaches 98 early and stays there.
  EXPECT_EQ(reported(1000, 4000, {40000}), V{98});
  // Unknown count: nothing; an interval of 0 checks after every sample.
  EXPECT_EQ(reported(0, 100, {10000}), V{});
  EXPECT_EQ(reported(200, 0, {1}), V{});
  EXPECT_EQ(reported(200, 0, {4}), (V{1, 2}));
  // A percent that does not grow is not sent again.
  EXPECT_EQ(reported(1e6, 10, {1000}), V{});
  EXPECT_EQ(reported(1e6, 5000, {30000}), (V{1, 2, 3}));
}

}  // namespace
}  // namespace pelmoran::audio
