// The spectrum step (window, 8192-point transform, levels, 64 bands) and the filter chain with
// every stage active.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>

#include "audio/dynamic_filter.h"
#include "audio/fft_feed.h"
#include "platform/audio_output/denormals.h"

namespace {

using namespace pelmoran;

void BM_SpectrumStep(benchmark::State& state) {
  // The feed is given a 48000 sample rate.
  audio::SpectrumFeed feed(nullptr, "bench", 48000);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-0.5F, 0.5F);
  // Fills exactly kSize samples in ±0.5 with a fixed seed before timing. Nothing is recorded
  // inside the loop, so every timed compute_bands call works on the same full buffer.
  for (std::size_t i = 0; i < audio::SpectrumFeed::kSize; ++i) feed.record(dist(rng));
  for (auto _ : state) benchmark::DoNotOptimize(feed.compute_bands().data());
}
BENCHMARK(BM_SpectrumStep)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_FilterChain(benchmark::State& state) {
  audio_output::flush_denormals_on_this_thread();
  // Arg 1 runs the chain on all-zero input, Arg 0 on uniform noise.
  const bool silence = state.range(0) == 1;
  // 10 s of stereo at 48 kHz: 960,000 samples, left at zero in the silence case.
  std::vector<std::int16_t> samples(2 * 48000 * 10);
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> dist(-20000, 20000);
  if (!silence)
    for (auto& s : samples) s = static_cast<std::int16_t>(dist(rng));
  audio::AudioSettings settings;
  settings.volume = 0.8F;
  settings.pan = 10.0F;
  settings.eq_enabled = true;
  settings.eq =
      audio::EqConfig{audio::EqBand{80, 0, {}, {}}, audio::EqBand{200, 3, {}, {}}, audio::EqBand{1000, 3, {}, {}},
                      audio::EqBand{6000, 3, {}, {}}, audio::EqBand{12000, 0, {}, {}}};
  settings.gate_enabled = true;
  settings.gate = audio::GateConfig{-60, 5, 50, 100};
  auto shared = std::make_shared<sync::PoisonableRwLock<audio::AudioSettings>>(settings);
  std::int64_t processed = 0;
  for (auto _ : state) {
    // Building the buffer and filter is excluded from timing. Each iteration needs a new filter
    // because the filter takes the buffer by move and reads it to the end.
    state.PauseTiming();
    auto buffer = audio_output::SampleBuffer::create(2, 48000, samples);
    audio::DynamicAudioFilter filter(std::move(*buffer), shared, "bench", nullptr);
    state.ResumeTiming();
    std::array<std::int16_t, 512> block;  // read in blocks, as playback reads it
    while (filter.read(block.data(), block.size()) > 0) benchmark::DoNotOptimize(block.data());
    // Counts interleaved samples, so the items per second reported are samples, not frames.
    processed += static_cast<std::int64_t>(samples.size());
  }
  state.SetItemsProcessed(processed);
}
BENCHMARK(BM_FilterChain)->Arg(0)->Arg(1)->ArgName("silence")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
