// Playback on a private PulseAudio null sink: the time from a "play_audio" call to its first
// sample at the sink's monitor (goal: median <= 10 ms, p99 <= 20 ms), and the CPU share of 32
// sessions playing at once. Plain program; needs pulseaudio and parec on the PATH.
#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "audio/audio_analysis.h"
#include "audio/playback_sessions.h"
#include "audio/stop_generation.h"
#include "tests/support/pulse_server.h"

namespace {

using namespace pelmoran;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;

std::string write_noise(const std::filesystem::path& folder, int seconds) {
  std::vector<std::int16_t> samples(std::size_t{2} * kRate * seconds);
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> dist(-20000, 20000);
  for (auto& s : samples) s = static_cast<std::int16_t>(dist(rng) | 1);  // never 0: the first sample shows
  const auto path = (folder / "noise.wav").string();
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
  sf_close(file);
  (void)audio::decode_and_analyze(nullptr, "bench", path);
  return path;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool quiet(const std::vector<std::int16_t>& s, std::size_t from) {
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), [](std::int16_t v) { return v == 0; });
}

void first_sample_latency(test_support::MonitorRecorder& recorder, const std::string& path) {
  std::vector<double> ms;
  std::freopen("/dev/null", "w", stdout);  // the start lines
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(150ms);
    const std::size_t before = recorder.sample_count();
    if (!quiet(recorder.samples(), before > 4800 ? before - 4800 : 0)) continue;  // the last one still sounds
    const auto called = Clock::now();
    (void)audio::play_audio(nullptr, "audio-out-0", path, "latency", 0.0, 0.1, {});
    std::size_t first = 0;
    for (const auto deadline = called + 2s; Clock::now() < deadline && first == 0;) {
      std::this_thread::sleep_for(2ms);
      const auto samples = recorder.samples();
      for (std::size_t k = before; k < samples.size(); ++k)
        if (samples[k] != 0) {
          first = k;
          break;
        }
    }
    if (first == 0) continue;
    ms.push_back(std::chrono::duration<double, std::milli>(*recorder.recorded_at(first) - called).count());
  }
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  std::fprintf(stderr, "play_audio to first sample at the monitor: n=%zu median %.1f ms, p99 %.1f ms, max %.1f ms\n",
               ms.size(), ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back());
}

void concurrent_sessions(const std::string& path, int sessions) {
  for (int i = 0; i < sessions; ++i)
    (void)audio::play_audio(nullptr, "audio-out-0", path, "cpu-" + std::to_string(i), 0.0, std::nullopt, {});
  std::this_thread::sleep_for(1s);  // all set up
  const double cpu_before = cpu_seconds();
  const auto wall_before = Clock::now();
  std::this_thread::sleep_for(3s);
  const double cpu = cpu_seconds() - cpu_before;
  const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
  std::size_t registered = 0;
  {
    auto map = audio::AUDIO_SESSIONS.lock();
    registered = (*map)->size();
  }
  audio::STOP_GENERATION.fetch_add(1);
  std::fprintf(stderr, "%d sessions (%zu playing): %.1f %% of one core (%.2f %% per session)\n", sessions, registered,
               100 * cpu / wall, 100 * cpu / wall / sessions);
  std::this_thread::sleep_for(500ms);
}

}  // namespace

int main() {
  auto server = test_support::PulseServer::start();
  if (!server) {
    std::fprintf(stderr, "no sound server: %s\n", server.error().c_str());
    return 1;
  }
  auto recorder = test_support::MonitorRecorder::start(**server);
  if (!recorder || !(*recorder)->wait_for_samples(2, 10s)) return 1;
  const auto folder = std::filesystem::temp_directory_path() / ("pelmoran-bench-play-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto path = write_noise(folder, 10);
  first_sample_latency(**recorder, path);
  concurrent_sessions(path, 32);
  (*recorder)->stop();
  std::filesystem::remove_all(folder);
}
