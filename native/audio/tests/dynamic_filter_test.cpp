/*
 * Tests `DynamicAudioFilter`, which pulls int16 samples from a `SampleBuffer` and applies volume,
 * pan, five equaliser sections and a gate, taken from `AudioSettings`. The settings sit behind a
 * `PoisonableRwLock` shared by the test and the filter. Tests change them with `set` between pulls
 * through `next_sample`, `read`, `skip_samples` or `nth_sample`, then check the output samples,
 * gains, section coefficients and gate state. The expected behaviour is that settings are read in
 * the constructor and at every 512th sample without waiting for a writer, and that block and
 * single-sample reads agree. Section coefficients must also match an independent double-precision
 * cookbook.
 */
#include "audio/dynamic_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

namespace pelmoran::audio {
namespace {

// Wraps settings in the shared lock that both the test and the filter hold.
SharedAudioSettings share(AudioSettings settings) {
  return std::make_shared<sync::PoisonableRwLock<AudioSettings>>(std::move(settings));
}

// Deterministic for a given seed; ±20000 leaves headroom below ±32767, so modest gains do not
// clamp.
std::vector<std::int16_t> noise(std::size_t count, std::uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(-20000, 20000);
  std::vector<std::int16_t> out(count);
  for (auto& s : out) s = static_cast<std::int16_t>(dist(rng));
  return out;
}

std::unique_ptr<DynamicAudioFilter> make_filter(std::uint16_t channels, std::uint32_t rate,
                                                std::vector<std::int16_t> samples, SharedAudioSettings settings) {
  auto buffer = audio_output::SampleBuffer::create(channels, rate, std::move(samples));
  return std::make_unique<DynamicAudioFilter>(std::move(*buffer), std::move(settings), "s1", nullptr);
}

// `limit` counts interleaved samples pulled in this call; it stops early when the filter returns
// no sample.
std::vector<std::int16_t> drain(DynamicAudioFilter& filter, std::size_t limit = SIZE_MAX) {
  std::vector<std::int16_t> out;
  while (out.size() < limit) {
    auto s = filter.next_sample();
    if (!s) break;
    out.push_back(*s);
  }
  return out;
}

// Takes the write lock and replaces the whole settings value; the filter sees it only at its next
// refresh.
void set(const SharedAudioSettings& shared, AudioSettings settings) {
  auto guard = shared->write();
  **guard = std::move(settings);
}

// With default settings, output is bit-exact for 1, 2 and 3 channels, including the two extremes
// placed at samples 5 and 6. Both gains are 1, and the filter stays empty after the end.
TEST(DynamicAudioFilter, DefaultSettingsPassEverySampleUnchanged) {
  for (std::uint16_t channels : std::initializer_list<std::uint16_t>{1, 2, 3}) {
    auto input = noise(3000);
    input[5] = 32767;
    input[6] = -32768;
    auto filter = make_filter(channels, 48000, input, share({}));
    EXPECT_EQ(drain(*filter), input) << channels << " channels";
    EXPECT_FLOAT_EQ(filter->left_gain(), 1.0F);
    EXPECT_FLOAT_EQ(filter->right_gain(), 1.0F);
    EXPECT_FALSE(filter->next_sample().has_value());
  }
}

// Traced cases: a change after 1 sample applies from sample 512. A change after exactly 512
// samples is seen by the refresh that pulling sample 512 performs. After 513 it waits until 1024.
// 1.005 differs from 1 by 0.005 < 0.01, so it is never applied. A change before any pull lands at
// sample 0, so a refresh also runs on the first pull.
TEST(DynamicAudioFilter, SettingsAreReadInTheConstructorAndEvery512Samples) {
  // A change lands on the next multiple of 512, and only when it moves by more than 0.01.
  struct Case {
    float volume;
    std::size_t changed_after;   // samples pulled before the update
    std::size_t first_affected;  // SIZE_MAX: never
  };
  for (const Case& c : {Case{1.02F, 1, 512}, Case{1.02F, 512, 512}, Case{1.02F, 513, 1024}, Case{1.005F, 1, SIZE_MAX},
                        Case{0.5F, 0, 0}}) {
    const std::vector<std::int16_t> input(2048, 1000);
    auto settings = share({});
    auto filter = make_filter(1, 48000, input, settings);
    auto out = drain(*filter, c.changed_after);
    set(settings, AudioSettings{.volume = c.volume});
    auto rest = drain(*filter);
    out.insert(out.end(), rest.begin(), rest.end());
    // Computed through the same float steps and truncated toward zero; volume 0.5 gives 500.
    const auto expected = static_cast<std::int16_t>(1000.0F / 32768.0F * c.volume * 32768.0F);
    for (std::size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], i >= c.first_affected ? expected : 1000) << "volume " << c.volume << " sample " << i;
  }
}

TEST(DynamicAudioFilter, ConstructorRefreshAppliesBeforeTheFirstSample) {
  auto filter = make_filter(1, 48000, std::vector<std::int16_t>(4, 1000), share({.volume = 0.5F}));
  EXPECT_FLOAT_EQ(filter->last_volume(), 0.5F);
  EXPECT_EQ(drain(*filter), std::vector<std::int16_t>(4, 500));
}

// A writer held across the refresh at sample 0 makes it skip rather than block, so samples 0–511
// stay 1000. Once the writer is gone, the refresh at 512 applies 0.5. A writer then throws while
// holding the guard, poisoning the lock; later refreshes keep 0.5, so the last sample is 500, not
// 250.
TEST(DynamicAudioFilter, RefreshNeverWaitsForAWriterAndKeepsSettingsWhenPoisoned) {
  auto settings = share({});
  auto filter = make_filter(1, 48000, std::vector<std::int16_t>(2048, 1000), settings);
  {
    auto writer = settings->write();
    writer.value()->volume = 0.5F;
    // The refresh at sample 0 finds the writer and changes nothing.
    EXPECT_EQ(drain(*filter, 512), std::vector<std::int16_t>(512, 1000));
  }
  EXPECT_EQ(*filter->next_sample(), 500);
  try {
    auto writer = settings->write();
    writer.value()->volume = 0.25F;
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  auto rest = drain(*filter);
  EXPECT_EQ(rest.back(), 500) << "a poisoned lock keeps the last applied settings";
}

TEST(DynamicAudioFilter, MutedSourceGivesSilenceAtFullLength) {
  // A disabled source still yields all 5000 samples, each 0, whatever the volume.
  auto filter = make_filter(2, 44100, noise(5000), share({.volume = 0.8F, .is_enabled = false}));
  EXPECT_EQ(drain(*filter), std::vector<std::int16_t>(5000, 0));
}

// The expected gains encode the pan law for stereo. Pan is clamped to ±100 and mapped to an angle
// from 0 to π/2. Left is volume·√2·cos, right is volume·√2·sin. Pan 0 gives √2·cos(π/4) = 1, so
// both gains equal the volume. Pan −100 gives left 0.5·√2 and right 0. Other channel counts use
// only the volume.
TEST(DynamicAudioFilter, PanLawAndChannelCounts) {
  constexpr float kSqrt2 = 1.4142135F;
  struct Case {
    std::uint16_t channels;
    float volume, pan;
    float left, right;  // expected gains; for non-stereo sources the gain is `left`
  };
  const Case cases[] = {
      {2, 1.0F, 250.0F, std::cos(1.5707964F) * kSqrt2, kSqrt2},  // clamped to 100
      {2, 0.5F, -100.0F, 0.5F * kSqrt2, std::sin(0.0F)},
      {2, 0.5F, 0.0F, 0.5F, 0.5F},
      {1, 0.5F, -100.0F, 0.5F, 0.5F},  // mono ignores the pan
      {4, 0.5F, 100.0F, 0.5F, 0.5F},
  };
  for (const auto& c : cases) {
    // Four frames of a constant 10000 on every channel.
    const std::vector<std::int16_t> input(c.channels * 4, 10000);
    auto filter = make_filter(c.channels, 48000, input, share({.volume = c.volume, .pan = c.pan}));
    if (c.channels == 2) {
      EXPECT_NEAR(filter->left_gain(), c.left, 1e-6) << c.pan;
      EXPECT_NEAR(filter->right_gain(), c.right, 1e-6) << c.pan;
    }
    auto out = drain(*filter);
    for (std::size_t i = 0; i < out.size(); ++i) {
      // In interleaved stereo, odd indices are the right channel.
      const float gain = c.channels == 2 && i % 2 == 1 ? c.right : c.left;
      EXPECT_NEAR(out[i], 10000.0F * gain, 1.0F) << "case pan " << c.pan << " channels " << c.channels << " i " << i;
    }
  }
  // `cos` of the float nearest π/2 is not exactly 0, so the hard-right left gain is a tiny
  // negative number. The case above therefore uses the same expression, not 0.
  EXPECT_NEAR(std::cos(1.5707964F) * kSqrt2, -6.2e-8F, 0.1e-8F);
}

TEST(DynamicAudioFilter, FullScaleHardLeftClampsAt16Bits) {
  // Hard left: a left gain of √2 pushes 32767 and −32768 past the 16-bit range, so they clamp to
  // the extremes; the right gain is 0.
  auto filter = make_filter(2, 48000, {32767, 32767, -32768, -32768}, share({.pan = -100.0F}));
  EXPECT_EQ(drain(*filter), (std::vector<std::int16_t>{32767, 0, -32768, 0}));
}

// Skipping must run the equaliser and pan on the skipped samples, or the later output would differ
// from continuous play. `nth_sample(k)` consumes k + 1 samples, which is why draining resumes at
// 1011. `skip_samples` returns how many samples it could not skip: 0 when all 999 were skipped, 5
// at the end, and 7 for 10 on a 3-sample source.
TEST(DynamicAudioFilter, SkipAndNthLeaveTheSameStateAsPlaying) {
  const auto input = noise(6000);
  const AudioSettings settings{.volume = 0.7F,
                               .pan = 30.0F,
                               .eq_enabled = true,
                               .eq = EqConfig{.lowcut = EqBand{120, 0, {}, {}}, .mid = EqBand{1000, 6, {}, {}}}};
  auto played = make_filter(2, 48000, input, share(settings));
  auto skipped = make_filter(2, 48000, input, share(settings));
  auto all = drain(*played);
  EXPECT_EQ(skipped->skip_samples(999), 0U);
  EXPECT_EQ(skipped->nth_sample(0), all[999]);
  EXPECT_EQ(skipped->nth_sample(10), all[1010]);
  auto rest = drain(*skipped);
  EXPECT_EQ(rest, std::vector<std::int16_t>(all.begin() + 1011, all.end()));
  EXPECT_EQ(skipped->skip_samples(5), 5U);
  EXPECT_FALSE(skipped->nth_sample(0).has_value());

  auto short_one = make_filter(1, 48000, {1, 2, 3}, share({}));
  EXPECT_EQ(short_one->skip_samples(10), 7U);
  EXPECT_EQ(short_one->channel_count(), 1);
  EXPECT_EQ(short_one->output_sample_rate(), 48000U);
}

// The change at 1301 samples is odd and not a multiple of 512, so it falls mid-frame for stereo.
// Block sizes around 512, together with mono and 3-channel cases, move refresh points to block
// edges and into block middles.
TEST(DynamicAudioFilter, BlockReadsGiveTheSamplesOfSampleBySampleReads) {
  // Gate, equaliser and pan, with a change of all three part-way, so that refreshes, the
  // channel toggle and the spectrum record fall inside and across blocks of every size.
  const AudioSettings before{
      .volume = 0.8F,
      .pan = -40.0F,
      .eq_enabled = true,
      .eq =
          EqConfig{.lowcut = EqBand{90, 0, {}, {}}, .mid = EqBand{1200, 5, {}, {}}, .highcut = EqBand{9000, 0, {}, {}}},
      .gate_enabled = true,
      .gate = GateConfig{-30, 2, 5, 40}};
  const AudioSettings after{.volume = 0.5F,
                            .pan = 60.0F,
                            .eq_enabled = true,
                            .eq = EqConfig{.low = EqBand{200, -6, {}, {}}, .high = EqBand{6000, 4, {}, {}}},
                            .gate_enabled = true,
                            .gate = GateConfig{-12, 1, 0, 20}};
  constexpr std::size_t kChangeAt = 1301;  // samples read before the settings change
  struct Case {
    std::uint16_t channels;
    std::size_t block;
  };
  for (const Case c :
       {Case{2, 1}, Case{2, 7}, Case{2, 511}, Case{2, 512}, Case{2, 513}, Case{2, 5000}, Case{1, 300}, Case{3, 64}}) {
    auto input = noise(6007, 3);
    // 600 zero samples bring the level under the gate threshold before loud noise resumes.
    std::fill(input.begin() + 2000, input.begin() + 2600, std::int16_t{0});  // the gate closes and opens again
    const auto by_sample_settings = share(before);
    auto by_sample = make_filter(c.channels, 48000, input, by_sample_settings);
    auto expected = drain(*by_sample, kChangeAt);
    set(by_sample_settings, after);
    const auto rest = drain(*by_sample);
    expected.insert(expected.end(), rest.begin(), rest.end());

    const auto by_block_settings = share(before);
    auto by_block = make_filter(c.channels, 48000, input, by_block_settings);
    // Pre-filled with 7 and one block longer than the input, so a read can never run past the end;
    // it is trimmed to `done` afterwards.
    std::vector<std::int16_t> got(input.size() + c.block, 7);
    std::size_t done = 0;
    for (;;) {
      // Blocks are cut short before 1301 so the settings change happens after exactly the same
      // number of samples as in the sample-by-sample run. `read` returns fewer than `wanted` only
      // at the end.
      const std::size_t wanted = done < kChangeAt ? std::min(c.block, kChangeAt - done) : c.block;
      const std::size_t written = by_block->read(got.data() + done, wanted);
      done += written;
      if (done == kChangeAt) set(by_block_settings, after);
      if (written < wanted) break;
    }
    got.resize(done);
    EXPECT_EQ(got, expected) << c.channels << " channels, blocks of " << c.block;
    EXPECT_EQ(by_block->read(got.data(), 4), 0U) << "stays at the end";
    // Equal spectrum bands show the spectrum record received the same samples in both paths.
    EXPECT_EQ(by_block->spectrum().compute_bands(), by_sample->spectrum().compute_bands()) << "block " << c.block;
  }
}

// The cases encode the activity rule. A section acts only when `eq_enabled` is true, its slot is
// present, its `enabled` is not false, and, for the shelf and peak slots 1–3, its gain is at least
// 0.1 dB in magnitude. The cut slots 0 and 4 act at gain 0. An inactive section has b0 = 1, so it
// passes samples through unchanged.
TEST(DynamicAudioFilter, BandActivityFollowsSlotSwitchAndGain) {
  const EqBand on{1000, 3, "peaking", std::nullopt};
  struct Case {
    const char* name;
    AudioSettings settings;
    std::array<bool, 5> active;
  };
  const Case cases[] = {
      {"all five on", {.eq_enabled = true, .eq = EqConfig{on, on, on, on, on}}, {true, true, true, true, true}},
      {"eqEnabled absent", {.eq = EqConfig{on, on, on, on, on}}, {}},
      {"eqEnabled false", {.eq_enabled = false, .eq = EqConfig{on, on, on, on, on}}, {}},
      {"no eq", {.eq_enabled = true}, {}},
      {"gain below 0.1 dB: only the cuts act",
       {.eq_enabled = true,
        .eq = EqConfig{EqBand{80, 0, {}, {}}, EqBand{200, 0.05F, {}, {}}, EqBand{1000, -0.09F, {}, {}},
                       EqBand{5000, 0.1F, {}, {}}, EqBand{12000, 0, {}, {}}}},
       {true, false, false, true, true}},
      {"enabled false, absent and true",
       {.eq_enabled = true,
        .eq = EqConfig{EqBand{80, 0, {}, false}, std::nullopt, EqBand{1000, 2, {}, true}, EqBand{5000, 2, {}, false},
                       EqBand{12000, 0, {}, std::nullopt}}},
       {false, false, true, false, true}},
  };
  for (const auto& c : cases) {
    auto filter = make_filter(1, 48000, {0}, share(c.settings));
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(filter->sections()[i].active, c.active[i]) << c.name << " section " << i;
      if (!c.active[i]) {
        EXPECT_EQ(filter->sections()[i].c.b0, 1.0F) << c.name << " passes through";
      }
    }
  }
}

// The switch is set after 10 samples. At 510 pulled no refresh has run since sample 0, so both
// stay off; by 520 the refresh at 512 has turned them on.
TEST(DynamicAudioFilter, SwitchingTheEqualiserOrGateAloneTakesEffectAtTheNextRefresh) {
  const EqConfig eq{.mid = EqBand{1000, 6, {}, {}}};
  const GateConfig gate{-20, 1, 0, 10};
  auto settings = share({.eq = eq, .gate = gate});
  auto filter = make_filter(1, 48000, noise(2048), settings);
  drain(*filter, 10);
  set(settings, {.eq_enabled = true, .eq = eq, .gate_enabled = true, .gate = gate});
  drain(*filter, 500);
  EXPECT_FALSE(filter->sections()[2].active);
  EXPECT_FALSE(filter->gate().active);
  drain(*filter, 10);
  EXPECT_TRUE(filter->sections()[2].active);
  EXPECT_TRUE(filter->gate().active);
}

// The reference is a single `Biquad` state fed every interleaved sample in order. Matching it
// shows that all four channels run through the state of channel 0. Output values truncate toward
// zero after clamping.
TEST(DynamicAudioFilter, FourChannelsShareTheFirstChannelsSectionMemory) {
  const AudioSettings settings{.eq_enabled = true, .eq = EqConfig{.lowcut = EqBand{500, 0, {}, {}}}};
  const auto input = noise(4000);
  auto filter = make_filter(4, 48000, input, share(settings));
  Biquad reference;
  reference.set(section_coefficients(SectionKind::LowCut, 500, 0, 48000));
  auto out = drain(*filter);
  ASSERT_EQ(out.size(), input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const float y = reference.process(static_cast<float>(input[i]) / 32768.0F, 0);
    ASSERT_EQ(out[i], static_cast<std::int16_t>(std::clamp(y * 32768.0F, -32768.0F, 32767.0F))) << i;
  }
}

// An independent double-precision reading of the cookbook: general Q and shelf-slope forms.
struct DoubleBiquad {
  double b0, b1, b2, a1, a2;
};
// A = 10^(g/40). Cuts use Butterworth Q = 1/√2 and ignore the gain; the peak uses Q = 1. With
// shelf slope 1 the square-root term becomes √2, so shelf_alpha = sin(w0)·√2/2. Every coefficient
// is divided by d[0] at the end.
DoubleBiquad cookbook(SectionKind kind, double f, double g, double fs) {
  const double w0 = 2 * std::numbers::pi * f / fs, c = std::cos(w0), s = std::sin(w0);
  const double a = std::pow(10.0, g / 40.0);
  const double butterworth_q = 1 / std::sqrt(2.0), peak_q = 1.0, slope = 1.0;
  const double shelf_alpha = s / 2 * std::sqrt((a + 1 / a) * (1 / slope - 1) + 2);
  double b[3] = {1, 0, 0}, d[3] = {1, 0, 0};
  switch (kind) {
    case SectionKind::LowCut: {
      const double al = s / (2 * butterworth_q);
      b[0] = (1 + c) / 2, b[1] = -(1 + c), b[2] = (1 + c) / 2, d[0] = 1 + al, d[1] = -2 * c, d[2] = 1 - al;
      break;
    }
    case SectionKind::HighCut: {
      const double al = s / (2 * butterworth_q);
      b[0] = (1 - c) / 2, b[1] = 1 - c, b[2] = (1 - c) / 2, d[0] = 1 + al, d[1] = -2 * c, d[2] = 1 - al;
      break;
    }
    case SectionKind::Peak: {
      const double al = s / (2 * peak_q);
      b[0] = 1 + al * a, b[1] = -2 * c, b[2] = 1 - al * a, d[0] = 1 + al / a, d[1] = -2 * c, d[2] = 1 - al / a;
      break;
    }
    case SectionKind::LowShelf: {
      const double k = 2 * std::sqrt(a) * shelf_alpha;
      b[0] = a * ((a + 1) - (a - 1) * c + k), b[1] = 2 * a * ((a - 1) - (a + 1) * c),
      b[2] = a * ((a + 1) - (a - 1) * c - k);
      d[0] = (a + 1) + (a - 1) * c + k, d[1] = -2 * ((a - 1) + (a + 1) * c), d[2] = (a + 1) + (a - 1) * c - k;
      break;
    }
    case SectionKind::HighShelf: {
      const double k = 2 * std::sqrt(a) * shelf_alpha;
      b[0] = a * ((a + 1) + (a - 1) * c + k), b[1] = -2 * a * ((a - 1) + (a + 1) * c),
      b[2] = a * ((a + 1) + (a - 1) * c - k);
      d[0] = (a + 1) - (a - 1) * c + k, d[1] = 2 * ((a - 1) - (a + 1) * c), d[2] = (a + 1) - (a - 1) * c - k;
      break;
    }
  }
  return {b[0] / d[0], b[1] / d[0], b[2] / d[0], d[1] / d[0], d[2] / d[0]};
}

// Two cases per slot, at both rates, including a low cut given a gain of −5 that its formula does
// not use. The tolerance is 1e-5, relative for coefficients above 1 in magnitude and absolute
// below.
TEST(DynamicAudioFilter, EachSectionMatchesADoublePrecisionCookbook) {
  struct Case {
    std::size_t slot;
    SectionKind kind;
    float freq, gain;
    std::uint32_t rate;
  };
  const Case cases[] = {
      {0, SectionKind::LowCut, 80, 0, 44100},      {0, SectionKind::LowCut, 2000, -5, 48000},
      {1, SectionKind::LowShelf, 120, 6, 44100},   {1, SectionKind::LowShelf, 300, -12, 48000},
      {2, SectionKind::Peak, 1000, 4.5F, 44100},   {2, SectionKind::Peak, 3000, -9, 48000},
      {3, SectionKind::HighShelf, 6000, 3, 44100}, {3, SectionKind::HighShelf, 8000, -6, 48000},
      {4, SectionKind::HighCut, 10000, 0, 44100},  {4, SectionKind::HighCut, 500, 0, 48000},
  };
  for (const auto& c : cases) {
    EqConfig eq;
    const EqBand band{c.freq, c.gain, {}, {}};
    std::optional<EqBand>* slots[] = {&eq.lowcut, &eq.low, &eq.mid, &eq.high, &eq.highcut};
    *slots[c.slot] = band;
    const auto input = noise(4096, 11);
    auto filter = make_filter(1, c.rate, input, share({.eq_enabled = true, .eq = eq}));
    const auto& got = filter->sections()[c.slot].c;
    const auto want = cookbook(c.kind, c.freq, c.gain, c.rate);
    EXPECT_NEAR(got.b0, want.b0, 1e-5 * std::max(1.0, std::abs(want.b0)));
    EXPECT_NEAR(got.b1, want.b1, 1e-5 * std::max(1.0, std::abs(want.b1)));
    EXPECT_NEAR(got.b2, want.b2, 1e-5 * std::max(1.0, std::abs(want.b2)));
    EXPECT_NEAR(got.a1, want.a1, 1e-5 * std::max(1.0, std::abs(want.a1)));
    EXPECT_NEAR(got.a2, want.a2, 1e-5 * std::max(1.0, std::abs(want.a2)));

    // And the filtered signal agrees with the double-precision section: single-precision
    // rounding and the truncation to 16 bits stay within a few LSB, about one on average.
    auto out = drain(*filter);
    double s1 = 0, s2 = 0, squared_error = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
      // A transposed direct-form II section run in double. Each output may differ by under 4 int16
      // steps, and the RMS error must stay under 1.
      const double x = input[i] / 32768.0;
      const double y = want.b0 * x + s1;
      s1 = want.b1 * x - want.a1 * y + s2;
      s2 = want.b2 * x - want.a2 * y;
      const double error = out[i] - std::clamp(y * 32768.0, -32768.0, 32767.0);
      ASSERT_LT(std::abs(error), 4.0) << "slot " << c.slot << " i " << i;
      squared_error += error * error;
    }
    EXPECT_LT(std::sqrt(squared_error / static_cast<double>(input.size())), 1.0) << "slot " << c.slot;
  }
}

// Threshold −6 dB is about 0.501 linear. An attack of 0 is replaced by 1 ms (96 samples), and a 50
// ms release is 4800 samples. The input 3000/32768 ≈ 0.092 is below the threshold, so the first
// output is already scaled by `release_coeff`.
TEST(DynamicAudioFilter, GateCoefficientsAndClosing) {
  // 48 kHz stereo: times count in interleaved samples, 96000 per second.
  auto filter = make_filter(2, 48000, std::vector<std::int16_t>(4096, 3000),
                            share({.gate_enabled = true, .gate = GateConfig{-6, 0, 0, 50}}));
  const auto& gate = filter->gate();
  EXPECT_TRUE(gate.active);
  EXPECT_FLOAT_EQ(gate.threshold, std::pow(10.0F, -6.0F / 20.0F));
  EXPECT_FLOAT_EQ(gate.attack_coeff, std::exp(-1.0F / (0.001F * 96000.0F)));  // attack 0 uses 1 ms
  EXPECT_FLOAT_EQ(gate.release_coeff, std::exp(-1.0F / (0.05F * 96000.0F)));
  EXPECT_EQ(gate.hold_length, 0U);
  // Below the threshold with no hold: the gain falls from the very first sample.
  EXPECT_EQ(*filter->next_sample(), static_cast<std::int16_t>(3000.0F / 32768.0F * gate.release_coeff * 32768.0F));

  // Mono at 1000 Hz: 5.5 ms is 5.5 samples, held as 5.
  auto held = make_filter(1, 1000, std::vector<std::int16_t>(20, 30000),
                          share({.gate_enabled = true, .gate = GateConfig{-40, 0, 5.5F, 1}}));
  EXPECT_EQ(held->gate().hold_length, 5U);  // 5.5 ms at 1000 samples/s, rounded toward zero

  // A threshold of 0 dB is full scale, which 16-bit input never exceeds: the gate closes for good.
  auto closed = make_filter(1, 48000, std::vector<std::int16_t>(48000, 32767),
                            share({.gate_enabled = true, .gate = GateConfig{0, 1, 100, 1}}));
  auto out = drain(*closed);
  EXPECT_EQ(out.back(), 0);
  EXPECT_TRUE(std::is_sorted(out.rbegin(), out.rend()));
}

// 10 kHz mono, threshold −20 dB = 0.1 linear, and 20000/32768 ≈ 0.61 is well above it. A 20 ms
// hold is 200 samples and a 5 ms release is 50, so 400 loud samples open the gate and the
// remaining 550 silent samples bring the gain below 0.01.
TEST(DynamicAudioFilter, GateOpensAboveThresholdAndHoldsBeforeFalling) {
  // Loud then silent: during the hold the gain keeps rising, then it falls.
  std::vector<std::int16_t> input(400, 20000);
  input.resize(1200, 0);
  auto filter = make_filter(1, 10000, input, share({.gate_enabled = true, .gate = GateConfig{-20, 1, 20, 5}}));
  drain(*filter, 400);
  const float open_gain = filter->gate().gain;
  EXPECT_GT(open_gain, 0.99F);
  // The envelope decays below 0.1 after some samples; then 200 samples of hold keep the gain up.
  drain(*filter, 250);
  EXPECT_GE(filter->gate().gain, open_gain);
  drain(*filter);
  EXPECT_LT(filter->gate().gain, 0.01F);
}

}  // namespace
}  // namespace pelmoran::audio
