// The mixer driven as the audio thread would drive it, without a sound server.
#include "platform/audio_output/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "test_support/vector_source.h"

namespace pelmoran::audio_output {
namespace {

using test_support::VectorSource;

std::unique_ptr<SourceAdapter> stereo(std::vector<std::int16_t> samples) {
  auto adapter = SourceAdapter::create(std::make_unique<VectorSource>(2, 48000, std::move(samples)), 2, 48000);
  EXPECT_TRUE(adapter.ok());
  return std::move(*adapter);
}

std::vector<std::int16_t> render(Mixer& mixer, unsigned frames) {
  std::vector<std::int16_t> out(std::size_t{frames} * 2, 1);
  mixer.render(out.data(), frames);
  return out;
}

// Starts a voice; it waits until a rewrite places it.
Mixer::Voice start(Mixer& mixer, std::vector<std::int16_t> samples) {
  const auto voice = mixer.reserve();
  EXPECT_TRUE(voice.has_value());
  mixer.start(*voice, stereo(std::move(samples)));
  return *voice;
}

// What a rewrite sends again: the last frames before rendered(), from the first one it changed.
std::vector<std::int16_t> rewrite(Mixer& mixer, std::uint64_t from, const FrameClock* clock = nullptr) {
  std::vector<std::int16_t> out(64, 1);
  out.resize(std::size_t{mixer.rewrite(from, clock, out.data(), 32)} * 2);
  return out;
}

// Starts a voice and places it at the write position, where the next render goes on.
Mixer::Voice play(Mixer& mixer, std::vector<std::int16_t> samples) {
  const auto voice = start(mixer, std::move(samples));
  EXPECT_TRUE(rewrite(mixer, mixer.rendered()).empty());
  return voice;
}

TEST(Mixer, SumsVoicesAndClampsOnlyAtTheOutput) {
  struct Case {
    std::int16_t a, b, c, mixed;
  };
  const Case cases[] = {
      {1000, -300, 0, 700},
      {20000, 20000, 0, 32767},
      {-20000, -20000, 0, -32768},
      {30000, 30000, -30000, 30000},  // over full scale in between, back in range at the end
  };
  for (const auto& c : cases) {
    Mixer mixer(2, 0, 0);
    play(mixer, {c.a, c.a});
    play(mixer, {c.b, c.b});
    play(mixer, {c.c, c.c});
    const auto out = render(mixer, 2);
    EXPECT_EQ(out, (std::vector<std::int16_t>{c.mixed, c.mixed, 0, 0})) << c.a << " + " << c.b << " + " << c.c;
  }
}

TEST(Mixer, ANewVoiceStartsInTheNextCallbackAfterTheLeadInOfANewStream) {
  Mixer mixer(2, 0, 3);
  play(mixer, {1, 2, 3, 4});
  EXPECT_EQ(render(mixer, 4), (std::vector<std::int16_t>{0, 0, 0, 0, 0, 0, 1, 2}));
  EXPECT_EQ(render(mixer, 2), (std::vector<std::int16_t>{3, 4, 0, 0}));
  play(mixer, {5, 6});
  EXPECT_EQ(render(mixer, 1), (std::vector<std::int16_t>{5, 6})) << "no lead-in once the stream runs";
}

TEST(Mixer, AStartedVoiceWaitsForItsPlaceAndGoesOnFromThere) {
  Mixer mixer(2, 0, 2);
  play(mixer, std::vector<std::int16_t>(20, 100));
  render(mixer, 6);  // 2 of lead-in, then 4 frames of the first voice
  start(mixer, {1, 2, 3, 4, 5, 6});
  EXPECT_TRUE(mixer.has_changes());
  EXPECT_EQ(render(mixer, 1), (std::vector<std::int16_t>{100, 100})) << "a render took the started voice up";
  // From frame 4: the first voice's frames as they were, the second voice added to them.
  EXPECT_EQ(rewrite(mixer, 4), (std::vector<std::int16_t>{101, 102, 103, 104, 105, 106}));
  EXPECT_FALSE(mixer.has_changes());
  EXPECT_EQ(render(mixer, 2), (std::vector<std::int16_t>{100, 100, 100, 100})) << "the second voice went on from there";
  EXPECT_EQ(mixer.rendered(), 9U);
}

TEST(Mixer, ACutVoiceIsSilentAtOnceAndTakenOutOfFramesAlreadyRendered) {
  Mixer mixer(2, 0, 0);
  play(mixer, std::vector<std::int16_t>(40, 100));
  const auto cut = play(mixer, std::vector<std::int16_t>(40, 7));
  render(mixer, 6);
  mixer.release(cut);
  EXPECT_TRUE(mixer.has_changes());
  EXPECT_EQ(render(mixer, 1), (std::vector<std::int16_t>{100, 100})) << "silent at once";
  EXPECT_EQ(rewrite(mixer, 4), (std::vector<std::int16_t>(6, 100)));
  EXPECT_FALSE(mixer.has_changes());
  for (std::size_t i = 0; i + 1 < Mixer::kMaxVoices; ++i) ASSERT_TRUE(mixer.reserve().has_value()) << i;
  EXPECT_FALSE(mixer.reserve().has_value()) << "only the cut voice was given back";
}

// A cut may be placed earlier than its voice's start (the sink's latency shrank, a timing query
// failed): it must take out only what that voice added, never what a slot's earlier voice left.
TEST(Mixer, ACutTakesOutOnlyItsOwnVoicesFrames) {
  struct Case {
    const char* what;
    bool reused_slot;
    std::uint64_t rendered_before, placed_at, rendered_after, cut_from;
  };
  const Case cases[] = {
      {"placed inside the queued frames, cut from before", false, 16, 10, 16, 4},
      {"reused slot, placed at the write position, cut from before", true, 10, 10, 16, 4},
      {"reused slot, placed inside the queued frames, cut from 0", true, 16, 12, 20, 0},
      {"reused slot, cut where it started", true, 16, 12, 20, 12},
  };
  for (const auto& c : cases) {
    Mixer mixer(2, 0, 0);
    play(mixer, std::vector<std::int16_t>(200, 100));
    if (c.reused_slot) {
      const auto earlier = play(mixer, std::vector<std::int16_t>(200, 1000));
      render(mixer, static_cast<unsigned>(c.rendered_before));
      mixer.release(earlier);
      rewrite(mixer, mixer.rendered());  // given back where it stopped
    } else {
      render(mixer, static_cast<unsigned>(c.rendered_before));
    }
    const auto voice = start(mixer, std::vector<std::int16_t>(200, 7));
    rewrite(mixer, c.placed_at);
    render(mixer, static_cast<unsigned>(c.rendered_after - mixer.rendered()));
    mixer.release(voice);
    const auto replayed = rewrite(mixer, c.cut_from);
    const std::uint64_t first = std::max(c.cut_from, c.placed_at);  // nothing of it before its start
    ASSERT_EQ(replayed.size(), (c.rendered_after - first) * 2) << c.what;
    for (std::uint64_t frame = first; frame < c.rendered_after; ++frame) {
      // What was heard there before the voice came: the bed, and the earlier voice until it stopped.
      const int expected = 100 + (c.reused_slot && frame < c.rendered_before ? 1000 : 0);
      const std::size_t at = (frame - first) * 2;
      EXPECT_EQ(replayed[at], expected) << c.what << ", frame " << frame;
      EXPECT_EQ(replayed[at + 1], expected) << c.what << ", frame " << frame;
    }
  }
}

// With the stream's clock, a start or a cut lands where its instant is heard (here frame n at
// n ms), or at the first frame a change can still reach when that instant has passed.
TEST(Mixer, StartsAndCutsLandWhereTheirInstantsAreHeard) {
  struct Case {
    const char* what;
    int start_ms;
    std::uint64_t started_at;
    int cut_ms;
    std::uint64_t cut_at;
  };
  const Case cases[] = {
      {"on time", 5, 5, 12, 12},
      {"start asked too late", 1, 3, 12, 12},
      {"start beyond the rendered frames", 20, 20, 22, 22},
      {"cut asked for before the start", 5, 5, 2, 5},
  };
  constexpr std::uint64_t kFrom = 3;
  const auto t0 = Mixer::Clock::now();
  const FrameClock clock{0, t0, 1000.0};
  for (const auto& c : cases) {
    Mixer mixer(2, 0, 0);
    render(mixer, 16);
    const auto voice = mixer.reserve();
    ASSERT_TRUE(voice.has_value());
    mixer.start(*voice, stereo(std::vector<std::int16_t>(200, 100)), t0 + std::chrono::milliseconds(c.start_ms));
    const auto placed = rewrite(mixer, kFrom, &clock);
    EXPECT_EQ(placed, std::vector<std::int16_t>(2 * (16 - std::min<std::uint64_t>(c.started_at, 16)), 100)) << c.what;
    std::vector<std::int16_t> next(16, 100);
    std::fill_n(next.begin(), 2 * (std::max<std::uint64_t>(c.started_at, 16) - 16), 0);
    EXPECT_EQ(render(mixer, 8), next) << c.what;
    mixer.release(*voice, t0 + std::chrono::milliseconds(c.cut_ms));
    EXPECT_EQ(rewrite(mixer, kFrom, &clock), std::vector<std::int16_t>(2 * (24 - c.cut_at), 0)) << c.what;
  }
}

TEST(Mixer, ARewriteReachesNeitherIntoTheLeadInNorPastWhatWasRendered) {
  struct Case {
    std::uint64_t from;
    std::vector<std::int16_t> rewritten, next;
  };
  const Case cases[] = {
      {0, {1, 1, 2, 2}, {3, 3, 4, 4, 0, 0, 0, 0}},  // frames 0-1 are the lead-in
      {3, {1, 1}, {2, 2, 3, 3, 4, 4, 0, 0}},
      {4, {}, {1, 1, 2, 2, 3, 3, 4, 4}},  // nothing rendered from there: it starts in the next render
      {6, {}, {0, 0, 0, 0, 1, 1, 2, 2}},  // placed ahead of the write position: silent until then
  };
  for (const auto& c : cases) {
    Mixer mixer(2, 0, 2);
    render(mixer, 4);
    start(mixer, {1, 1, 2, 2, 3, 3, 4, 4});
    EXPECT_EQ(rewrite(mixer, c.from), c.rewritten) << "from " << c.from;
    EXPECT_EQ(render(mixer, 4), c.next) << "from " << c.from;
  }
}

TEST(Mixer, ReleaseSilencesFromTheNextCallbackAndARewriteFreesTheVoice) {
  Mixer mixer(2, 0, 0);
  const auto voice = play(mixer, std::vector<std::int16_t>(200, 7));
  EXPECT_EQ(render(mixer, 1), (std::vector<std::int16_t>{7, 7}));
  mixer.release(voice);
  EXPECT_EQ(render(mixer, 2), (std::vector<std::int16_t>{0, 0, 0, 0}));
  rewrite(mixer, mixer.rendered());
  // Every voice can be taken again once the audio thread gave the cut one back.
  for (std::size_t i = 0; i < Mixer::kMaxVoices; ++i) ASSERT_TRUE(mixer.reserve().has_value()) << i;
  EXPECT_FALSE(mixer.reserve().has_value());
}

TEST(Mixer, AVoiceGoesOnFromWhatStartRenderedAheadToItsSourceWithoutAGap) {
  constexpr unsigned kFrames = Mixer::kHeadFrames + 700;
  std::vector<std::int16_t> ramp;
  for (unsigned f = 0; f < kFrames; ++f) ramp.insert(ramp.end(), 2, static_cast<std::int16_t>(f % 5000 + 1));
  Mixer mixer(2, 0, 0);
  play(mixer, ramp);
  std::vector<std::int16_t> heard;
  for (int i = 0; i < 10; ++i) {  // callbacks that end neither on the head's end nor on a chunk's
    const auto out = render(mixer, 517);
    heard.insert(heard.end(), out.begin(), out.end());
  }
  ramp.resize(heard.size(), 0);
  EXPECT_EQ(heard, ramp);
}

TEST(Mixer, AVoiceFinishesOnceItsLastFrameLeftTheQueue) {
  constexpr unsigned kQueued = 4;
  Mixer mixer(2, kQueued, 0);
  const auto voice = play(mixer, {1, 1, 2, 2});
  render(mixer, 2);
  EXPECT_FALSE(mixer.finished(voice));
  render(mixer, kQueued - 1);
  EXPECT_FALSE(mixer.finished(voice)) << "its tail is still queued";
  render(mixer, 1);
  EXPECT_TRUE(mixer.finished(voice));
  mixer.release(voice);
}

TEST(Mixer, HoldsTwoHundredFiftySixVoicesAndNoMore) {
  Mixer mixer(2, 0, 0);
  std::vector<Mixer::Voice> voices;
  for (std::size_t i = 0; i < Mixer::kMaxVoices; ++i) voices.push_back(play(mixer, {1, 1, 1, 1}));
  EXPECT_FALSE(mixer.reserve().has_value());
  EXPECT_EQ(render(mixer, 1), (std::vector<std::int16_t>{256, 256}));
  mixer.release(voices.back());
  EXPECT_FALSE(mixer.reserve().has_value()) << "the audio thread still holds the cut voice";
  rewrite(mixer, mixer.rendered());
  EXPECT_TRUE(mixer.reserve().has_value());
}

}  // namespace
}  // namespace pelmoran::audio_output
