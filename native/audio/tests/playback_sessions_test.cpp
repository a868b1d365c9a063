/*
 * Tests three playback helpers. The first checks the start line a session prints. The second
 * checks the sample index a start time maps to. The third checks that settings updates go to
 * sessions held in the global AUDIO_SESSIONS registry.
 */
#include "audio/playback_sessions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace pelmoran::audio {
namespace {

TEST(PlaybackSessions, StartLineNumberForms) {
  struct Case {
    double start;
    std::optional<double> duration;
    const char* line;
  };
  const Case cases[] = {
      {12.0, 4.0, "PLAY_AUDIO: Session s, Offset 12, Duration Some(4.0)"},
      {0.0123, std::nullopt, "PLAY_AUDIO: Session s, Offset 0.0123, Duration None"},
      {1.0000114, 2.5, "PLAY_AUDIO: Session s, Offset 1.0000114, Duration Some(2.5)"},
      {0.0000001, -1.0, "PLAY_AUDIO: Session s, Offset 0.0000001, Duration Some(-1.0)"},
      {1e20, 0.0, "PLAY_AUDIO: Session s, Offset 100000000000000000000, Duration Some(0.0)"},
      {0.1 + 0.2, 1e-7, "PLAY_AUDIO: Session s, Offset 0.30000000000000004, Duration Some(0.0000001)"},
  };
  // Offset and duration are printed differently: offset 12.0 prints as "12", but duration 4.0
  // prints as "Some(4.0)", and 1e20 is written out in full digits.
  for (const auto& c : cases) EXPECT_EQ(play_audio_start_line("s", c.start, c.duration), c.line);
}

TEST(PlaybackSessions, StartIndexIsAWholeFrameSaturated) {
  struct Case {
    double start;
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint64_t index;
  };
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // The start rounds down to whole frames: 1.0000114 s × 44100 is 44100.50 frames, so 44100 frames
  // × 2 channels gives 88200. Negative or NaN starts give 0, and 1e15 × 48000 × 6 exceeds uint64
  // so it saturates.
  const Case cases[] = {
      {1.0000114, 44100, 2, 88200}, {0.99999, 48000, 2, 2 * 47999}, {0.0, 48000, 2, 0},     {-3.0, 48000, 2, 0},
      {std::nan(""), 48000, 2, 0},  {1e30, 48000, 2, kMax},         {1e15, 48000, 6, kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(start_sample_index(c.start, c.rate, c.channels), c.index) << c.start;
}

TEST(PlaybackSessions, UpdateReplacesEveryFieldOfARegisteredSession) {
  auto settings = std::make_shared<sync::PoisonableRwLock<AudioSettings>>(
      AudioSettings{.volume = 0.5F, .pan = 20.0F, .gate_enabled = true, .comp_enabled = true});
  {
    // The inner scope drops the registry guard before the updates below run.
    auto sessions = AUDIO_SESSIONS.lock();
    (**sessions)["update-me"] = settings;
  }

  EXPECT_TRUE(update_audio_settings("update-me", AudioSettings{.pan = -3.0F}).ok());
  // The stored settings equal the new value exactly; no old field such as volume survives.
  EXPECT_EQ(**settings->read(), AudioSettings{.pan = -3.0F}) << "nothing merged";
  EXPECT_TRUE(update_audio_settings("update-me", {}).ok());
  EXPECT_EQ(**settings->read(), AudioSettings{});
  EXPECT_TRUE(update_audio_settings("not-playing", AudioSettings{.volume = 0.1F}).ok());

  // A poisoned session lock: the update changes nothing and still answers success.
  try {
    auto writer = settings->write();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(update_audio_settings("update-me", AudioSettings{.volume = 0.1F}).ok());
  // Removes the test's entry so the shared registry holds nothing from it afterwards.
  auto sessions = AUDIO_SESSIONS.lock();
  (*sessions)->erase("update-me");
}

}  // namespace
}  // namespace pelmoran::audio
