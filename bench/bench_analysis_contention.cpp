// Analyses against the rest of the program, on a private PulseAudio null sink:
// - a cue pressed while another file's 10-minute FLAC analysis runs, against the same cue without
//   an analysis (anchor), both in this run: its printed start (set-up time) and its first sample
//   at the monitor (goal: within 10 ms of the anchor);
// - "get_available_hardware" with ten analyses queued, against the same call alone (anchor).
// Plain program; needs pulseaudio and parec on the PATH. Prints the load average with each figure.
#include <sndfile.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include "audio/audio_analysis.h"
#include "audio/playback_sessions.h"
#include "hardware/hardware_discovery.h"
#include "platform/runtime/runtime.h"
#include "test_support/captured_output.h"
#include "test_support/pulse_server.h"

namespace {

using namespace pelmoran;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// Rate of both generated files, used for every frame count written.
constexpr int kRate = 44100;
// Each round starts one analysis of a fresh path to the long file, so three long analyses run in
// the cue test.
constexpr int kRounds = 3;
// Each round plays this many cues with no analysis, then at most this many while the round's
// analysis is still unfinished.
constexpr int kCuesPerPhase = 8;

// Writes a stereo file of `seconds` whole blocks of kRate frames: a 440 Hz sine at 0.3 plus
// uniform noise times noise_level, the same on both channels. Seed 3 makes each run write
// identical samples. With the levels used here (0.1 and 0.01) the peak stays below 1. The program
// exits if the file cannot be opened.
void write_file(const std::string& path, int format, int seconds, double noise_level) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-1, 1);
  std::vector<float> block(2 * kRate);
  for (int s = 0; s < seconds; ++s) {
    for (int i = 0; i < kRate; ++i) {
      const auto v =
          static_cast<float>(0.3 * std::sin(2 * 3.14159265 * 440 * (s * kRate + i) / kRate) + noise_level * noise(rng));
      // 1e-3 becomes about 33 counts in 16-bit PCM, still nonzero after conversion.
      block[2 * i] = block[2 * i + 1] = std::abs(v) < 1e-3F ? 1e-3F : v;  // never silent: the first sample shows
    }
    sf_writef_float(file, block.data(), kRate);
  }
  sf_close(file);
}

// One-minute load average; if getloadavg fails, the value stays 0.
double load_average() {
  double load[1] = {0};
  getloadavg(load, 1);
  return load[0];
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Stats {
  double median = 0, p90 = 0;
  std::size_t n = 0;
};

// Takes a copy, so sorting leaves the caller's vector alone. For even n the median is the upper
// middle. The p90 index is clamped to the last element: n=8 gives median v[4] and p90 v[7]. An
// empty input gives all zeros.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 9 / 10)], v.size()};
}

// One cue of 0.2 s: the time from "play_audio" to its first sample at the monitor, or none.
std::optional<double> heard_after(test_support::MonitorRecorder& recorder, const std::string& cue,
                                  const std::string& session) {
  // Wait until the previous cue has faded out of the recording.
  for (const auto deadline = Clock::now() + 2s; Clock::now() < deadline;) {
    const auto samples = recorder.samples();
    // Only the last 4410 samples are checked, or all of them if fewer were recorded. After 2 s the
    // loop gives up and the cue is played anyway.
    const std::size_t from = samples.size() > 4410 ? samples.size() - 4410 : 0;
    if (std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end(), [](auto v) { return v == 0; }))
      break;
    std::this_thread::sleep_for(20ms);
  }
  // Only samples recorded after this index count, so a tail of the previous cue cannot be taken
  // for this one.
  const std::size_t before = recorder.sample_count();
  const auto called = Clock::now();
  (void)audio::play_audio(nullptr, "audio-out-0", cue, session, 0.0, 0.2, {});
  // Polls every 2 ms for up to 5 s. The figure uses the recorder's timestamp of the first nonzero
  // sample, not the moment the poll saw it, so the polling interval does not add to it.
  for (const auto deadline = called + 5s; Clock::now() < deadline;) {
    std::this_thread::sleep_for(2ms);
    const auto samples = recorder.samples();
    for (std::size_t k = before; k < samples.size(); ++k)
      if (samples[k] != 0) return std::chrono::duration<double, std::milli>(*recorder.recorded_at(k) - called).count();
  }
  // Cues never heard are left out of the statistics by the caller.
  return std::nullopt;
}

// True when the analysis succeeded.
std::future<bool> start_analysis(const std::string& path) {
  // The future is ready once the analysis coroutine has finished on the runtime executor. get()
  // blocks until then.
  return asio::co_spawn(
      runtime::executor(),
      [path]() -> runtime::Task<bool> {
        co_return (co_await audio::analyze_audio_file_on_pool(nullptr, "bench", path)).ok();
      },
      asio::use_future);
}

// The same file under another path text: a separate cache entry, so it is decoded again.
std::string variant(const std::filesystem::path& folder, int k, const std::string& name) {
  std::string text = folder.string();
  // k=0 gives "folder/./name" and k=2 "folder/./././name": a distinct text for every k.
  for (int i = 0; i <= k; ++i) text += "/.";
  return text + "/" + name;
}

// The ratio is printed as 0 when the anchor median is 0, for example when no anchor sample was
// collected.
void report(const char* what, const Stats& with, const Stats& anchor, double load) {
  std::fprintf(stderr,
               "%s: median %.1f ms (p90 %.1f, n=%zu) against %.1f ms (p90 %.1f, n=%zu) without: %+.1f ms, "
               "ratio %.2f, load %.2f\n",
               what, with.median, with.p90, with.n, anchor.median, anchor.p90, anchor.n, with.median - anchor.median,
               anchor.median > 0 ? with.median / anchor.median : 0.0, load);
}

void cue_during_analysis(const test_support::PulseServer& server, const std::filesystem::path& folder,
                         const std::string& cue, const std::string& long_file) {
  std::vector<double> heard_alone, heard_during;
  // Read back when parsing the captured output. An id missing from the map reads as false and
  // counts as an anchor.
  std::map<std::string, bool> during_session;  // session id -> pressed during an analysis
  int next = 0;
  // Collects what the cues print, so their "Offset" figures can be parsed after all rounds.
  test_support::CapturedOutput out(1);
  std::size_t analyses_outlasted = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Each round gets a new recorder, so sample indices restart per round.
    auto recorder = test_support::MonitorRecorder::start(server);
    // The program stops if the recorder fails or gets no 2 samples within 10 s.
    if (!recorder || !(*recorder)->wait_for_samples(2, 10s)) std::exit(1);
    for (int i = 0; i < kCuesPerPhase; ++i) {
      const std::string id = "cue-" + std::to_string(next++);
      during_session[id] = false;
      if (auto ms = heard_after(**recorder, cue, id)) heard_alone.push_back(*ms);
    }
    auto analysis = start_analysis(variant(folder, round, long_file));
    // Gives the analysis time to start before the first cue counted as "during".
    std::this_thread::sleep_for(100ms);
    // Checked before each cue, so a cue only counts as during if the analysis was unfinished when
    // it was pressed.
    for (int i = 0; i < kCuesPerPhase && analysis.wait_for(0ms) != std::future_status::ready; ++i) {
      const std::string id = "cue-" + std::to_string(next++);
      during_session[id] = true;
      if (auto ms = heard_after(**recorder, cue, id)) heard_during.push_back(*ms);
    }
    if (analysis.wait_for(0ms) != std::future_status::ready) ++analyses_outlasted;
    // Blocks until the analysis ends, so the next round's anchor cues never overlap it.
    if (!analysis.get()) std::fprintf(stderr, "analysis failed\n");
  }
  // Leaves time for the last cue's print to reach the captured output before it is read.
  std::this_thread::sleep_for(300ms);
  const std::string text = out.text();
  std::vector<double> printed_alone, printed_during;
  const std::regex line(R"(PLAY_AUDIO: Session (cue-\d+), Offset ([0-9.]+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
    (during_session[(*it)[1]] ? printed_during : printed_alone).push_back(1000 * std::stod((*it)[2]));
  const double load = load_average();
  report("cue printed start during a 10-minute FLAC analysis", stats(printed_during), stats(printed_alone), load);
  report("cue first sample at the monitor during the analysis", stats(heard_during), stats(heard_alone), load);
  std::fprintf(stderr, "(%zu of %d analyses still ran after their last cue)\n", analyses_outlasted, kRounds);
}

double hardware_ms() {
  const auto started = Clock::now();
  (void)asio::co_spawn(runtime::executor(), hardware::get_available_hardware(), asio::use_future).get();
  return ms_since(started);
}

void hardware_with_queued_analyses(const std::filesystem::path& folder, const std::string& long_file) {
  std::vector<double> alone;
  for (int i = 0; i < 3; ++i) alone.push_back(hardware_ms());
  std::vector<std::future<bool>> queued;
  // Indices kRounds..kRounds+9 give paths different from the cue rounds' paths, so each of the ten
  // analyses decodes the file again.
  for (int k = 0; k < 10; ++k) queued.push_back(start_analysis(variant(folder, kRounds + k, long_file)));
  // Lets the queued analyses reach the executor before the measured calls.
  std::this_thread::sleep_for(50ms);
  std::vector<double> with;
  for (int i = 0; i < 3; ++i) with.push_back(hardware_ms());
  const auto unfinished =
      std::count_if(queued.begin(), queued.end(), [](auto& f) { return f.wait_for(0ms) != std::future_status::ready; });
  report("get_available_hardware with ten analyses queued", stats(with), stats(alone), load_average());
  std::fprintf(stderr, "(%td of the ten analyses were still queued or running afterwards)\n", unfinished);
  // Waits for all ten analyses so the folder is not removed under them.
  for (auto& f : queued) (void)f.get();
}

}  // namespace

int main() {
  auto server = test_support::PulseServer::start();
  if (!server) {
    std::fprintf(stderr, "no sound server: %s\n", server.error().c_str());
    return 1;
  }
  const auto folder = std::filesystem::temp_directory_path() / ("pelmoran-bench-analysis-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string cue = (folder / "cue.wav").string();
  write_file(cue, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.1);
  // The cue is analysed before any measurement, so every cue plays an already analysed file; the
  // program stops if that fails.
  if (!audio::analyze_audio_file(nullptr, "cue", cue).ok()) return 1;
  std::fprintf(stderr, "writing a 10-minute FLAC...\n");
  write_file((folder / "long.flac").string(), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 600, 0.01);
  std::fprintf(stderr, "load average at the start: %.2f\n", load_average());

  cue_during_analysis(**server, folder, cue, "long.flac");
  hardware_with_queued_analyses(folder, "long.flac");
  std::filesystem::remove_all(folder);
}
