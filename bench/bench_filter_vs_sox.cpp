// Filter chain throughput against sox applying highpass, bass, equalizer, treble and lowpass to
// the same 60 s stereo 48 kHz file, on noise and on silence, in the same run. Prints samples per
// second for both and the ratio (goal: ours at least 3x sox's on both). Needs `sox` on the PATH.
#include <sndfile.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "audio/dynamic_filter.h"
#include "platform/audio_output/denormals.h"

namespace {

using namespace pelmoran;
using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
constexpr int kSeconds = 60;

void write_wav(const std::string& path, const std::vector<std::int16_t>& samples) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
  sf_close(file);
}

double best_of(int runs, auto&& body) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

double ours(const std::vector<std::int16_t>& samples) {
  audio::AudioSettings settings;
  settings.eq_enabled = true;
  // The same five sections as the sox chain below.
  settings.eq =
      audio::EqConfig{audio::EqBand{80, 0, {}, {}}, audio::EqBand{200, 3, {}, {}}, audio::EqBand{1000, 3, {}, {}},
                      audio::EqBand{6000, 3, {}, {}}, audio::EqBand{12000, 0, {}, {}}};
  auto shared = std::make_shared<sync::PoisonableRwLock<audio::AudioSettings>>(settings);
  return best_of(3, [&] {
    auto buffer = audio_output::SampleBuffer::create(2, kRate, samples);
    audio::DynamicAudioFilter filter(std::move(*buffer), shared, "bench", nullptr);
    std::int64_t sum = 0;
    std::array<std::int16_t, 512> block;  // read in blocks, as playback reads it
    for (std::size_t n; (n = filter.read(block.data(), block.size())) > 0;)
      for (std::size_t i = 0; i < n; ++i) sum += block[i];
    if (sum == 42) std::puts("");  // keeps the loop
  });
}

double sox(const std::string& path) {
  const std::string command =
      "sox -q '" + path + "' -t null - highpass 80 bass 3 200 equalizer 1000 1q 3 treble 3 6000 lowpass 12000";
  return best_of(3, [&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "sox failed\n");
  });
}

}  // namespace

int main() {
  audio_output::flush_denormals_on_this_thread();
  const auto folder = std::filesystem::temp_directory_path() / ("pelmoran-bench-sox-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::vector<std::int16_t> noise(std::size_t{2} * kRate * kSeconds);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> dist(-20000, 20000);
  for (auto& s : noise) s = static_cast<std::int16_t>(dist(rng));
  const std::vector<std::int16_t> silence(noise.size(), 0);
  using Input = std::pair<const char*, const std::vector<std::int16_t>*>;
  for (const auto& [name, samples] : {Input{"noise", &noise}, Input{"silence", &silence}}) {
    const auto path = (folder / (std::string(name) + ".wav")).string();
    write_wav(path, *samples);
    const double n = static_cast<double>(samples->size());
    const double our_secs = ours(*samples), sox_secs = sox(path);
    std::printf("%-8s ours %7.1f Msamples/s   sox %7.1f Msamples/s   ratio %.2fx\n", name, n / our_secs / 1e6,
                n / sox_secs / 1e6, sox_secs / our_secs);
  }
  std::filesystem::remove_all(folder);
}
