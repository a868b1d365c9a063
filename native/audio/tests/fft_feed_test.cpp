/*
 * Tests SpectrumFeed and how DynamicAudioFilter drives it. SpectrumFeed takes float samples
 * through record and turns its window into 64 log-spaced bands through compute_bands. In the
 * filter tests, each next_sample call feeds the first channel, after the gains, to the feed. Every
 * 1024 frames the filter may emit an "fft_data" event carrying the session id and 64 bins. The
 * event tests reset the filter before counting so the emitter can finish delivering, then read
 * what a RecordingAppHandle or an EventHub collected.
 */
#include "audio/fft_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>

#include "audio/dynamic_filter.h"
#include "platform/webview/event_hub.h"
#include "test_support/recording_app_handle.h"

namespace pelmoran::audio {
namespace {

using test_support::RecordingAppHandle;

// Interleaved 16-bit tone: frame i carries round(amp * sin(2*pi*freq*i/rate)) on every channel, so
// 8192 stereo frames give 16384 samples.
std::vector<std::int16_t> sine(std::size_t frames, std::uint16_t channels, double freq, double rate, double amp) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i < frames; ++i)
    for (std::uint16_t c = 0; c < channels; ++c)
      out.push_back(static_cast<std::int16_t>(
          std::lround(amp * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate))));
  return out;
}

// The settings are copied into a shared lock, so the filter reads them while it plays; every event
// carries the session id "session-7".
std::unique_ptr<DynamicAudioFilter> make_filter(std::uint16_t channels, std::uint32_t rate, std::vector<std::int16_t> s,
                                                AudioSettings settings, AppHandlePtr app) {
  auto buffer = audio_output::SampleBuffer::create(channels, rate, std::move(s));
  return std::make_unique<DynamicAudioFilter>(std::move(*buffer),
                                              std::make_shared<sync::PoisonableRwLock<AudioSettings>>(settings),
                                              "session-7", std::move(app));
}

// Runs until next_sample returns false, which happens once the source is exhausted.
void play_all(DynamicAudioFilter& f) {
  while (f.next_sample()) {
  }
}

TEST(SpectrumFeed, SilenceGivesZeros) {
  SpectrumFeed feed(nullptr, "s", 48000);
  // 9000 zeros are more than the window holds; a silent window must give exactly zero in every
  // band, not merely a small value.
  for (int i = 0; i < 9000; ++i) feed.record(0.0F);
  for (float band : feed.compute_bands()) EXPECT_EQ(band, 0.0F);
}

// Exactly 1000 cycles over kSize samples put the tone on the centre of bin 1000.
TEST(SpectrumFeed, FullScaleSineOnABinCentreReadsAbout096InItsBand) {
  constexpr double kRate = 48000, kBin = 1000;
  SpectrumFeed feed(nullptr, "s", 48000);
  for (std::size_t i = 0; i < SpectrumFeed::kSize; ++i)
    feed.record(
        static_cast<float>(std::sin(2 * std::numbers::pi * kBin * static_cast<double>(i) / SpectrumFeed::kSize)));
  const auto bands = feed.compute_bands();
  // The band holding bin 1000 (5859 Hz): 20 * 1000^((j +- 0.5) / 63) around it.
  const auto j = static_cast<std::size_t>(std::lround(63 * std::log10(kBin * kRate / 8192 / 20) / 3));
  EXPECT_NEAR(bands[j], 0.964, 0.01);
  EXPECT_EQ(*std::max_element(bands.begin(), bands.end()), bands[j]);
  EXPECT_LT(bands[j / 2], 0.2F) << "far from the tone the level is low";
}

// At 8000 Hz the 4096 bins span 4000 Hz, so a bin is 4000/4096 Hz wide and the upper bands lie
// past the last bin.
TEST(SpectrumFeed, AtEightKilohertzEdgesPastTheLastBinReadBin4095) {
  SpectrumFeed feed(nullptr, "s", 8000);
  for (std::size_t i = 0; i < SpectrumFeed::kSize; ++i)
    feed.record(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 4095 * static_cast<double>(i) / 8192)));
  const auto bands = feed.compute_bands();
  std::size_t held = 0;
  for (std::size_t j = 0; j < 64; ++j) {
    // Lower edge of band j, clamped at band 0 to 20 Hz.
    const double f_lo = 20 * std::pow(1000.0, std::max((static_cast<double>(j) - 0.5) / 63, 0.0));
    // Bands whose lower edge falls above bin 4095 (about 3999 Hz) are checked. That is every band
    // from 49 upwards, since (48.5/63) gives 20 * 1000^0.77 above 3999 Hz, so 15 bands are held.
    if (f_lo * 4096 / 4000 <= 4095) continue;
    EXPECT_EQ(bands[j], bands[63]) << j;
    ++held;
  }
  EXPECT_GT(held, 5U);
  EXPECT_GT(bands[63], 0.8F);
}

TEST(SpectrumFeed, EmitsEvery1024FramesWithSessionIdAnd64Bins) {
  struct Case {
    std::uint16_t channels;
    std::size_t samples;
    std::size_t events;
  };
  // Mono 3072 samples are 3 steps and 1023 are none; stereo 6144 samples are 3072 frames, and 2047
  // samples are 1023 whole frames, so no event.
  for (const Case& c : {Case{1, 1024 * 3, 3}, Case{1, 1023, 0}, Case{2, 2048 * 3, 3}, Case{2, 2047, 0}}) {
    auto app = std::make_shared<RecordingAppHandle>();
    auto filter = make_filter(c.channels, 48000, sine(c.samples / c.channels, c.channels, 440, 48000, 8000), {}, app);
    play_all(*filter);
    filter.reset();  // closing the mailbox lets the emitter deliver and forget it
    if (c.events > 0) {
      ASSERT_TRUE(app->wait_for(c.events, std::chrono::seconds(5)));
    }
    // Gives any surplus event time to arrive, so that an extra one, or one in a zero-event case,
    // is counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto events = app->events();
    ASSERT_EQ(events.size(), c.events) << c.channels << " channels, " << c.samples << " samples";
    for (const auto& e : events) {
      EXPECT_EQ(e.name, "fft_data");
      // The payload's key order is kept, and session_id must come first.
      EXPECT_EQ(e.payload.begin().key(), "session_id");
      EXPECT_EQ(e.payload["session_id"], "session-7");
      ASSERT_EQ(e.payload["bins"].size(), 64U);
    }
    if (!events.empty()) {
      const auto& bins = events.back().payload["bins"];
      EXPECT_GT(*std::max_element(bins.begin(), bins.end()), 0.5) << "the tone shows";
    }
  }
}

TEST(SpectrumFeed, StereoRecordsTheFirstChannelAfterTheGains) {
  for (float pan : {100.0F, -100.0F}) {
    auto app = std::make_shared<RecordingAppHandle>();
    // The tone runs at 1000 Hz at 48 kHz, which is not on a bin centre, so the check is only on
    // which channel carries sound.
    auto filter = make_filter(2, 48000, sine(8192, 2, 1000, 48000, 20000), {.pan = pan}, app);
    play_all(*filter);
    const auto& bands = filter->spectrum().compute_bands();
    const float loudest = *std::max_element(bands.begin(), bands.end());
    if (pan > 0)
      EXPECT_LT(loudest, 0.01F) << "panned hard right, the first channel is silent";
    else
      EXPECT_GT(loudest, 0.9F);
  }
}

TEST(SpectrumFeed, WithoutAHandleNothingIsEmitted) {
  auto filter = make_filter(1, 48000, sine(4096, 1, 440, 48000, 8000), {}, nullptr);
  play_all(*filter);  // the step runs, resets its counter and sends nothing; no crash, no handle
  SUCCEED();
}

// The shell's own event path without the page: the hub flushes at once and keeps what it delivers.
struct PageEvents {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Json> delivered;
  // The hub gets a scheduler that runs each flush at once, and a delivery callback that parses the
  // batch as a JSON array of events.
  std::shared_ptr<webview::EventHub> hub =
      std::make_shared<webview::EventHub>([](std::function<void()> flush) { flush(); },
                                          [this](const std::string& batch) {
                                            // The lock guards delivered, which the emitter thread
                                            // appends to while wait_for reads it on the test
                                            // thread.
                                            std::lock_guard lock(mutex);
                                            for (const Json& e : Json::parse(batch)) delivered.push_back(e);
                                            arrived.notify_all();
                                          });
  AppHandlePtr handle = std::make_shared<webview::EventHubHandle>(hub);

  // Returns whatever has arrived after at most 5 s, even if that is fewer than count; callers
  // check the size themselves.
  std::vector<Json> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(5), [&] { return delivered.size() >= count; });
    return delivered;
  }
};

// An ASSERT failure here only leaves this helper; the calling test goes on.
void play(DynamicAudioFilter& f, std::size_t samples) {
  for (std::size_t i = 0; i < samples; ++i) ASSERT_TRUE(f.next_sample());
}

TEST(SpectrumFeed, ComputesAndEmitsOnlyWhileThePageListensForFftData) {
  constexpr std::size_t kPhase = 3 * 1024;  // three steps of a mono source
  const auto tone = sine(6 * kPhase, 1, 440, 48000, 8000);
  PageEvents page;
  auto filter = make_filter(1, 48000, tone, {}, page.handle);

  play(*filter, kPhase);
  EXPECT_EQ(filter->spectrum().steps_computed(), 0U) << "no listener: no transform";

  // Listener id 1 subscribes the page to "fft_data", and the next phase's three steps are then
  // transformed.
  page.hub->listen("fft_data", 1);
  play(*filter, kPhase);
  EXPECT_EQ(filter->spectrum().steps_computed(), 3U);
  const auto delivered = page.wait_for(3);

  page.hub->unlisten("fft_data", 1);
  // This phase and the one after the reload must leave the count at 3, because forget_listeners
  // drops listener 2 as well.
  play(*filter, kPhase);
  page.hub->listen("fft_data", 2);
  page.hub->forget_listeners();  // the page reloaded
  play(*filter, kPhase);
  EXPECT_EQ(filter->spectrum().steps_computed(), 3U) << "after unlisten and after a reload";
  filter.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(page.wait_for(3).size(), 3U);

  // With a listener the events are those of a feed that always emits, for the same sound.
  auto always = std::make_shared<RecordingAppHandle>();
  // Plays two phases of the same tone and always emits: events 3 to 5 come from the same audio as
  // the page's phase, so the payloads must match.
  auto reference = make_filter(1, 48000, tone, {}, always);
  play(*reference, 2 * kPhase);
  ASSERT_TRUE(always->wait_for(6, std::chrono::seconds(5)));
  ASSERT_EQ(delivered.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(delivered[i]["event"], "fft_data");
    EXPECT_EQ(delivered[i]["payload"], always->events()[3 + i].payload) << i;
  }
}

TEST(FftData, WritesSessionIdThenBins) {
  // The empty braces zero every bin, so after bin 0 the dump starts with 0.0.
  FftData data{"abc", {}};
  data.bins[0] = 0.5F;
  const auto text = fft_data_to_json(data).dump();
  // rfind at position 0 tests that the text starts with this prefix.
  EXPECT_EQ(text.rfind(R"({"session_id":"abc","bins":[0.5,0.0,)", 0), 0U);
}

}  // namespace
}  // namespace pelmoran::audio
