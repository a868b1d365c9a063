// Analysis of ten minutes of 44.1 kHz stereo FLAC, MP3 and Ogg Vorbis against, in the same
// iteration, plain libsndfile decoding of the file (floats into a reused buffer, nothing kept) and
// `sox FILE -t s16 /dev/null`. Reports the ratios, the peak resident-memory growth of the analysis
// relative to the bytes of samples it keeps, and the time the kernel takes to hand out that much
// fresh memory (which plain decoding never pays).
//
// The files are made on first run (this takes a minute); set PELMORAN_BENCH_AUDIO_DIR to keep
// them between runs, otherwise they go to a temporary folder that is removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_analysis.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr std::size_t kFrames = std::size_t{10} * 60 * kRate;

struct Format {
  const char* name;
  int sf_format;
};
constexpr Format kFormats[] = {
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
};

class FixtureDir {
 public:
  FixtureDir() {
    if (const char* kept = std::getenv("PELMORAN_BENCH_AUDIO_DIR")) {
      path_ = kept;
      keep_ = true;
    } else {
      path_ = fs::temp_directory_path() / ("pelmoran-bench-audio-" + std::to_string(::getpid()));
    }
    fs::create_directories(path_);
  }
  ~FixtureDir() {
    if (!keep_) fs::remove_all(path_);
  }
  fs::path path_;
  bool keep_ = false;
};

FixtureDir& fixtures() {
  static FixtureDir dir;
  return dir;
}

// Something like music for the encoders: a few drifting tones with a beat and some noise, so the
// files compress like real material rather than like a pure tone.
void write_signal(const fs::path& path, int format) {
  SF_INFO info{};
  info.format = format;
  info.channels = kChannels;
  info.samplerate = kRate;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    throw std::runtime_error(std::string("cannot write ") + path.string() + ": " + sf_strerror(nullptr));
  std::mt19937 random(1);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  constexpr std::size_t kBlock = 8192;
  std::vector<float> block(kBlock * kChannels);
  const double tau = 2 * std::numbers::pi;
  for (std::size_t start = 0; start < kFrames; start += kBlock) {
    const std::size_t frames = std::min(kBlock, kFrames - start);
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(start + i) / kRate;
      const double beat = 0.6 + 0.4 * std::sin(tau * 2 * t);
      const double tones = 0.3 * std::sin(tau * (220 + 20 * std::sin(tau * 0.1 * t)) * t) +
                           0.2 * std::sin(tau * 330.5 * t) + 0.1 * std::sin(tau * 1250 * t);
      block[2 * i] = static_cast<float>(beat * tones) + noise(random);
      block[2 * i + 1] = static_cast<float>(beat * tones * 0.8) + noise(random);
    }
    sf_writef_float(file, block.data(), static_cast<sf_count_t>(frames));
  }
  sf_close(file);
}

fs::path fixture(const Format& format) {
  const fs::path path = fixtures().path_ / (std::string("ten-minutes.") + format.name);
  if (!fs::exists(path)) {
    const fs::path partial = path.string() + ".partial";
    write_signal(partial, format.sf_format);
    fs::rename(partial, path);
  }
  return path;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double raw_decode_seconds(const fs::path& path) {
  const auto start = Clock::now();
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error("cannot read " + path.string());
  std::vector<float> buffer(4096 * static_cast<std::size_t>(info.channels));
  while (sf_readf_float(file, buffer.data(), 4096) > 0) benchmark::DoNotOptimize(buffer.data());
  sf_close(file);
  return seconds_since(start);
}

double sox_seconds(const fs::path& path) {
  const std::string file = path.string();
  const char* argv[] = {"sox", file.c_str(), "-t", "s16", "/dev/null", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "sox", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start sox");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("sox failed on " + file);
  return seconds_since(start);
}

// What the kernel charges for `bytes` of fresh memory, touched once (with huge pages, as the
// analysis asks for): a floor under any analysis that keeps its samples.
double fresh_memory_seconds(std::size_t bytes) {
  const auto start = Clock::now();
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("mmap failed");
  madvise(memory, bytes, MADV_HUGEPAGE);
  std::memset(memory, 1, bytes);
  benchmark::DoNotOptimize(memory);
  munmap(memory, bytes);
  return seconds_since(start);
}

// Resident-memory figures of this process, in bytes: current and peak.
std::size_t status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stoul(line.substr(std::string(key).size())) * 1024;
  return 0;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_AudioAnalysis(benchmark::State& state, const Format* format) {
  fs::path path;
  try {
    path = fixture(*format);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  double raw_total = 0, sox_total = 0, memory_total = 0, analysis_total = 0, rss_ratio = 0;
  for (auto _ : state) {
    try {
      raw_total += raw_decode_seconds(path);
      sox_total += sox_seconds(path);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    pelmoran::audio::AudioCache cache;
    reset_peak_rss();
    const std::size_t before = status_kib("VmRSS:");
    const auto start = Clock::now();
    auto analysis = pelmoran::audio::decode_and_analyze(cache, nullptr, "bench", path.string());
    const double elapsed = seconds_since(start);
    const std::size_t peak = status_kib("VmHWM:");
    if (!analysis.ok()) {
      state.SkipWithError(analysis.error().c_str());
      return;
    }
    auto cached = pelmoran::audio::get_cached_audio(cache, path.string());
    const double sample_bytes = static_cast<double>((*cached)->samples.size() * sizeof(std::int16_t));
    rss_ratio = std::max(rss_ratio, static_cast<double>(peak - before) / sample_bytes);
    memory_total += fresh_memory_seconds(static_cast<std::size_t>(sample_bytes));
    analysis_total += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.counters["raw_ms"] = raw_total * 1000 / static_cast<double>(state.iterations());
  state.counters["sox_ms"] = sox_total * 1000 / static_cast<double>(state.iterations());
  state.counters["memory_ms"] = memory_total * 1000 / static_cast<double>(state.iterations());
  state.counters["vs_raw"] = analysis_total / raw_total;
  state.counters["vs_raw_and_memory"] = analysis_total / (raw_total + memory_total);
  state.counters["vs_sox"] = analysis_total / sox_total;
  state.counters["rss_growth"] = rss_ratio;
}

BENCHMARK_CAPTURE(BM_AudioAnalysis, flac, &kFormats[0])->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_AudioAnalysis, mp3, &kFormats[1])->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_AudioAnalysis, ogg, &kFormats[2])->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
