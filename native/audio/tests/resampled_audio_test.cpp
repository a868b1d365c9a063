// The copies of files at the output rates in use: a rate's first cue has every cached file
// resampled to it, and every file analysed afterwards; a cue never waits for a copy.
#include "audio/resampled_audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/audio_analysis.h"
#include "audio/tests/audio_fixtures.h"
#include "platform/audio_output/rate_converter.h"

namespace pelmoran::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kRate = 32000;  // used by no other test of this program: it starts out unused

std::shared_ptr<const CachedAudio> cached(const std::string& path, std::uint32_t rate, std::size_t frames) {
  auto audio = std::make_shared<CachedAudio>(
      CachedAudio{testing::to_int16(testing::sine(frames, 2, static_cast<int>(rate), 440, 0.5)), 2, rate});
  std::shared_ptr<const CachedAudio> shared = std::move(audio);
  auto cache = AUDIO_CACHE.lock();
  (*cache)->decoded[path] = shared;
  return shared;
}

// Asks for no copy while it waits.
void wait_until_all_copies_are_made() {
  for (const auto deadline = Clock::now() + 30s; resampled_copies_pending() > 0 && Clock::now() < deadline;)
    std::this_thread::sleep_for(5ms);
}

TEST(ResampledAudio, ARatesFirstCueHasEveryCachedFileAndEveryLaterAnalysisResampledToIt) {
  const auto cued = cached("/resampled/cued", 44100, 44100);
  const auto other = cached("/resampled/never-cued", 22050, 22050);
  const auto native = cached("/resampled/native", kRate, 100);
  EXPECT_EQ(audio_at_rate(native, kRate), native) << "a file at the rate is played as it is";
  EXPECT_EQ(audio_at_rate(cued, kRate), nullptr) << "a cue waited for its copy";

  wait_until_all_copies_are_made();
  const auto copy = audio_at_rate(cued, kRate);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->sample_rate, kRate);
  EXPECT_EQ(copy->channels, 2);
  EXPECT_EQ(copy->samples.size(), 2 * audio_output::RateConverter::converted_length(44100, 44100, kRate));
  EXPECT_EQ(copy->samples, (*resample_audio(*cued, kRate))->samples) << "the copy is the resampler's";
  EXPECT_EQ(audio_at_rate(cued, kRate), copy) << "made once and kept";
  EXPECT_NE(audio_at_rate(other, kRate), nullptr) << "a cached file that was never cued";

  // A file analysed once the rate is in use gets its copy without a cue.
  testing::TempDir folder;
  const auto path = folder.file("later.wav");
  const auto samples = testing::to_int16(testing::sine(4800, 2, 48000, 1000, 0.5));
  testing::write_sound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, samples);
  const auto made_before = resampled_copies_made();
  ASSERT_TRUE(decode_and_analyze(nullptr, "later", path).ok());
  const auto analysed = get_cached_audio(path);
  ASSERT_TRUE(analysed.ok());
  wait_until_all_copies_are_made();
  EXPECT_EQ(resampled_copies_made(), made_before + 1);
  EXPECT_NE(audio_at_rate(*analysed, kRate), nullptr) << "the analysed file was not resampled to the rate in use";
}

}  // namespace
}  // namespace pelmoran::audio
