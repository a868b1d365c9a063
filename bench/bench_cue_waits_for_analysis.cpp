// A cue of a file whose analysis is still running, on a private PulseAudio null sink: it waits for
// that analysis and should then sound where the show's timeline is, as a cue of a file that was
// analysed long before does (the anchor, in the same run). For each cue the file position of its
// first sample at the monitor is compared with the timeline position at that moment (time since
// the call plus the offset); reported are the medians and p90 of that error for both, the
// difference and ratio, and how long the waiting cues waited. Plain program; needs pulseaudio and
// parec on the PATH. Prints the load average with each figure.
#include <sndfile.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <random>
#include <thread>

#include "audio/audio_analysis.h"
#include "audio/playback_sessions.h"
#include "audio/stop_generation.h"
#include "platform/runtime/runtime.h"
#include "test_support/captured_output.h"
#include "test_support/pulse_server.h"

namespace {

using namespace pelmoran;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;  // the test server's rate: no resampling between file and monitor
constexpr int kSeconds = 120;
constexpr int kCues = 8;
constexpr double kOffset = 1.0;
constexpr std::size_t kMatchFrames = 256;

double load_average() {
  double load[1] = {0};
  getloadavg(load, 1);
  return load[0];
}

std::vector<std::int16_t> noise_file(const std::string& path) {
  std::vector<std::int16_t> samples(std::size_t{2} * kRate * kSeconds);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> dist(-12000, 12000);
  for (auto& s : samples) s = static_cast<std::int16_t>(dist(rng) | 1);  // never 0: the first sample shows
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) std::exit(1);
  sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
  sf_close(file);
  return samples;
}

// The frame of `file` where `recorded` (from its frame `at`) continues, searched from `from`.
std::optional<std::size_t> file_frame(const std::vector<std::int16_t>& file, const std::vector<std::int16_t>& recorded,
                                      std::size_t at, std::size_t from) {
  if ((at + kMatchFrames) * 2 > recorded.size()) return std::nullopt;
  for (std::size_t f = from; (f + kMatchFrames) * 2 <= file.size(); ++f) {
    bool same = true;
    for (std::size_t i = 0; i < kMatchFrames * 2 && same; ++i)
      same = std::abs(file[f * 2 + i] - recorded[(at + 1) * 2 + i]) <= 1;
    if (same) return f - 1;
  }
  return std::nullopt;
}

struct Placement {
  double error_ms;  // file position heard minus timeline position, at the first heard sample
  double heard_ms;  // from the call to the first heard sample
};

// One cue of `path` at kOffset for 0.3 s; where its first sample at the monitor sits in the file
// against where the timeline is at that moment.
std::optional<Placement> place(test_support::MonitorRecorder& recorder, const std::vector<std::int16_t>& file,
                               const std::string& path, const std::string& session) {
  std::this_thread::sleep_for(300ms);  // the previous cue is over
  const std::size_t before = recorder.sample_count();
  const auto called = Clock::now();
  (void)audio::play_audio(nullptr, "audio-out-0", path, session, kOffset, kOffset + 30.0, {});
  std::size_t first = 0;
  for (const auto deadline = called + 60s; Clock::now() < deadline && first == 0;) {
    std::this_thread::sleep_for(5ms);
    const auto samples = recorder.samples();
    for (std::size_t k = before; k < samples.size(); ++k)
      if (samples[k] != 0) {
        first = k / 2;
        break;
      }
  }
  if (first == 0) return std::nullopt;
  std::this_thread::sleep_for(100ms);
  audio::STOP_GENERATION.fetch_add(1);
  const auto recorded = recorder.samples();
  const auto heard_at = recorder.recorded_at(first * 2);
  const auto frame = file_frame(file, recorded, first, static_cast<std::size_t>(kOffset * kRate));
  if (!heard_at || !frame) return std::nullopt;
  const double timeline_ms = std::chrono::duration<double, std::milli>(*heard_at - called).count() + kOffset * 1000;
  return Placement{static_cast<double>(*frame) * 1000.0 / kRate - timeline_ms, timeline_ms - kOffset * 1000};
}

struct Stats {
  double median = 0, p90 = 0;
  std::size_t n = 0;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 9 / 10)], v.size()};
}

std::future<bool> start_analysis(const std::string& path) {
  return asio::co_spawn(
      runtime::executor(),
      [path]() -> runtime::Task<bool> {
        co_return (co_await audio::analyze_audio_file_on_pool(nullptr, "bench", path)).ok();
      },
      asio::use_future);
}

}  // namespace

int main() {
  auto server = test_support::PulseServer::start();
  if (!server) {
    std::fprintf(stderr, "no sound server: %s\n", server.error().c_str());
    return 1;
  }
  const auto folder = std::filesystem::temp_directory_path() / ("pelmoran-bench-cue-waits-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "noise.wav").string();
  const auto file = noise_file(path);
  if (!audio::analyze_audio_file(nullptr, "anchor", path).ok()) return 1;
  auto recorder = test_support::MonitorRecorder::start(**server);
  if (!recorder || !(*recorder)->wait_for_samples(2, 10s)) return 1;

  std::vector<double> anchor_error, waiting_error, anchor_heard, waiting_heard;
  test_support::CapturedOutput out(1);
  std::string variant = folder.string();
  for (int i = 0; i < kCues; ++i) {
    if (auto placed = place(**recorder, file, path, "anchor-" + std::to_string(i))) {
      anchor_error.push_back(placed->error_ms);
      anchor_heard.push_back(placed->heard_ms);
    }
    // The same file under another path text: a new entry, decoded while its cue waits.
    variant += "/.";
    const std::string fresh = variant + "/noise.wav";
    auto analysis = start_analysis(fresh);
    if (auto placed = place(**recorder, file, fresh, "waiting-" + std::to_string(i))) {
      waiting_error.push_back(placed->error_ms);
      waiting_heard.push_back(placed->heard_ms);
    }
    if (!analysis.get()) return 1;
  }
  (*recorder)->stop();
  const Stats a = stats(anchor_error), w = stats(waiting_error), ah = stats(anchor_heard), wh = stats(waiting_heard);
  std::fprintf(
      stderr,
      "placement on the timeline (file position heard minus timeline position): waiting cue median %.2f ms "
      "(p90 %.2f, n=%zu) against %.2f ms (p90 %.2f, n=%zu) for a cue of an analysed file: %+.2f ms, load %.2f\n",
      w.median, w.p90, w.n, a.median, a.p90, a.n, w.median - a.median, load_average());
  std::fprintf(stderr,
               "call to first sample: waiting cue median %.1f ms (p90 %.1f) against %.1f ms (p90 %.1f): ratio %.1f "
               "(the wait for a %d s file's decode), load %.2f\n",
               wh.median, wh.p90, ah.median, ah.p90, ah.median > 0 ? wh.median / ah.median : 0.0, kSeconds,
               load_average());
  std::filesystem::remove_all(folder);
}
