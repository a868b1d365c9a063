// The mixer driven as the audio thread would drive it, without a sound server.
#include "platform/audio_output/mixer.h"

#include <gtest/gtest.h>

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

Mixer::Voice play(Mixer& mixer, std::vector<std::int16_t> samples) {
  const auto voice = mixer.reserve();
  EXPECT_TRUE(voice.has_value());
  mixer.start(*voice, stereo(std::move(samples)));
  return *voice;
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

std::vector<std::int16_t> rewrite(Mixer& mixer, std::uint64_t from) {
  std::vector<std::int16_t> out(64, 1);
  out.resize(std::size_t{mixer.rewrite(from, out.data(), 32)} * 2);
  return out;
}

TEST(Mixer, AWaitingVoiceIsMixedIntoFramesAlreadyRenderedAndGoesOnFromThere) {
  Mixer mixer(2, 0, 2);
  play(mixer, std::vector<std::int16_t>(20, 100));
  render(mixer, 6);  // 2 of lead-in, then 4 frames of the first voice
  play(mixer, {1, 2, 3, 4, 5, 6});
  mixer.hold_changes(true);
  EXPECT_TRUE(mixer.has_changes());
  EXPECT_EQ(render(mixer, 1), (std::vector<std::int16_t>{100, 100})) << "held: the second voice still waits";
  // From frame 4: the first voice's frames as they were, the second voice added to them.
  EXPECT_EQ(rewrite(mixer, 4), (std::vector<std::int16_t>{101, 102, 103, 104, 105, 106}));
  EXPECT_FALSE(mixer.has_changes());
  EXPECT_EQ(render(mixer, 2), (std::vector<std::int16_t>{100, 100, 100, 100})) << "the second voice went on from there";
  EXPECT_EQ(mixer.rendered(), 9U);
}

TEST(Mixer, ACutVoiceIsTakenOutOfFramesAlreadyRendered) {
  Mixer mixer(2, 0, 0);
  play(mixer, std::vector<std::int16_t>(40, 100));
  const auto cut = play(mixer, std::vector<std::int16_t>(40, 7));
  render(mixer, 6);
  mixer.release(cut);
  mixer.hold_changes(true);
  EXPECT_TRUE(mixer.has_changes());
  EXPECT_EQ(render(mixer, 1), (std::vector<std::int16_t>{100, 100})) << "held: silent at once";
  EXPECT_EQ(rewrite(mixer, 4), (std::vector<std::int16_t>(6, 100)));
  render(mixer, 1);
  EXPECT_FALSE(mixer.has_changes());
  for (std::size_t i = 0; i + 1 < Mixer::kMaxVoices; ++i) ASSERT_TRUE(mixer.reserve().has_value()) << i;
  EXPECT_FALSE(mixer.reserve().has_value()) << "only the cut voice was given back";
}

TEST(Mixer, ARewriteReachesNeitherIntoTheLeadInNorPastWhatWasRendered) {
  struct Case {
    std::uint64_t from;
    std::vector<std::int16_t> rewritten, next;
  };
  const Case cases[] = {
      {0, {1, 1, 2, 2}, {3, 3, 4, 4}},  // frames 0-1 are the lead-in
      {3, {1, 1}, {2, 2, 3, 3}},
      {4, {}, {1, 1, 2, 2}},  // nothing rendered from there: it starts in the next render
  };
  for (const auto& c : cases) {
    Mixer mixer(2, 0, 2);
    render(mixer, 4);
    play(mixer, {1, 1, 2, 2, 3, 3, 4, 4});
    EXPECT_EQ(rewrite(mixer, c.from), c.rewritten) << "from " << c.from;
    EXPECT_EQ(render(mixer, 2), c.next) << "from " << c.from;
  }
}

TEST(Mixer, ReleaseCutsFromTheNextCallbackAndFreesTheVoice) {
  Mixer mixer(2, 0, 0);
  const auto voice = play(mixer, std::vector<std::int16_t>(200, 7));
  EXPECT_EQ(render(mixer, 1), (std::vector<std::int16_t>{7, 7}));
  mixer.release(voice);
  EXPECT_EQ(render(mixer, 2), (std::vector<std::int16_t>{0, 0, 0, 0}));
  // Every voice can be taken again once the audio thread gave the cut one back.
  for (std::size_t i = 0; i < Mixer::kMaxVoices; ++i) ASSERT_TRUE(mixer.reserve().has_value()) << i;
  EXPECT_FALSE(mixer.reserve().has_value());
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
  render(mixer, 1);
  EXPECT_TRUE(mixer.reserve().has_value());
}

}  // namespace
}  // namespace pelmoran::audio_output
