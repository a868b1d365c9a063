// Playback on a private PulseAudio null sink, through the playback sessions as the program runs
// them (warm output, cached files), each figure beside its anchor from the same run:
//  - "play_audio" to its first non-silent sample at the sink's monitor, against a plain stream
//    freshly opened by this running process and measured the same way;
//  - the printed start of offset-0 cues (their set-up time), of a 1-second and a 10-minute file;
//  - 100 cues at once: how many sound together and the latest printed start;
//  - the CPU share of 256 sessions at once and of the idle warm output; the memory a session adds;
//  - the first cue after start-up against the later ones, call to first sample at the monitor, over
//    several starts of the sound server, against a new stream opened on demand on an
//    already-connected context and written with the same file;
//  - 50 bursts of 100 cues: how far apart each burst's voices are heard at the monitor.
// Plain program; needs pulseaudio and parec on the PATH. Prints the load average with each part.
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "audio/audio_cache.h"
#include "audio/playback_sessions.h"
#include "audio/stop_generation.h"
#include "platform/audio_output/backend.h"
#include "platform/console/console_output.h"
#include "test_support/pulse_server.h"

namespace {

using namespace pelmoran;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;

double load_average() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// A cached stereo file of `seconds` of noise that is never 0, so its first sample shows.
std::string cached_noise(const std::string& name, int seconds) {
  std::vector<std::int16_t> samples(std::size_t{2} * kRate * static_cast<std::size_t>(seconds));
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> dist(-20000, 20000);
  for (auto& s : samples) s = static_cast<std::int16_t>(dist(rng) | 1);
  auto cache = audio::AUDIO_CACHE.lock();
  (*cache)->decoded[name] =
      std::make_shared<const audio::CachedAudio>(audio::CachedAudio{std::move(samples), 2, kRate});
  return name;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double resident_mb() {
  std::ifstream status("/proc/self/statm");
  long pages = 0, resident = 0;
  status >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

struct Stats {
  std::size_t n = 0;
  double median = 0, p99 = 0, max = 0;
};

Stats stats(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v.size(), v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

bool quiet(const std::vector<std::int16_t>& s, std::size_t from) {
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), [](std::int16_t v) { return v == 0; });
}

// Milliseconds from `start()` to the first non-silent sample at the monitor, over `runs` runs.
Stats first_sample_ms(test_support::MonitorRecorder& recorder, int runs, const std::function<void()>& start,
                      const std::function<void()>& end) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    std::this_thread::sleep_for(150ms);
    const std::size_t before = recorder.sample_count();
    if (!quiet(recorder.samples(), before > 4800 ? before - 4800 : 0)) continue;  // the last one still sounds
    const auto called = Clock::now();
    start();
    std::size_t first = 0;
    for (const auto deadline = called + 2s; Clock::now() < deadline && first == 0;) {
      std::this_thread::sleep_for(1ms);
      const auto samples = recorder.samples();
      for (std::size_t k = before; k < samples.size(); ++k)
        if (samples[k] != 0) {
          first = k;
          break;
        }
    }
    end();
    if (first != 0)
      ms.push_back(std::chrono::duration<double, std::milli>(*recorder.recorded_at(first) - called).count());
  }
  return stats(ms);
}

// The anchor: a plain stream (libpulse's simple API, a connection and a stream of its own, as
// audio libraries open one) opened on the same sink by this (running) process, written with
// noise in 256-frame blocks by a thread of its own until it is closed.
class PlainStream {
 public:
  void open() {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = kBlockFrames * 2 * sizeof(std::int16_t) * 2;
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    const auto sink = audio_output::audio_host().find_output("audio-out-0")->host_output;
    stream_ = pa_simple_new(nullptr, "bench anchor", PA_STREAM_PLAYBACK, sink.c_str(), "plain", &spec, nullptr,
                            &attributes, nullptr);
    if (stream_ == nullptr) return;
    playing_ = true;
    writer_ = std::thread([this] {
      std::vector<std::int16_t> block(std::size_t{kBlockFrames} * 2);
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>((i % 200) * 100 + 1);
      while (playing_.load())
        if (pa_simple_write(stream_, block.data(), block.size() * sizeof(std::int16_t), nullptr) < 0) break;
    });
  }
  void close() {
    playing_ = false;
    if (writer_.joinable()) writer_.join();
    if (stream_ != nullptr) pa_simple_free(stream_);
    stream_ = nullptr;
  }

 private:
  static constexpr unsigned kBlockFrames = 256;
  pa_simple* stream_ = nullptr;
  std::atomic<bool> playing_{false};
  std::thread writer_;
};

// The start lines printed since `from` in the captured standard output, as seconds.
std::vector<double> printed_starts(const std::string& stdout_path, const std::string& session_prefix) {
  std::ifstream in(stdout_path);
  std::vector<double> starts;
  const std::string marker = "PLAY_AUDIO: Session " + session_prefix;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(marker, 0) != 0) continue;
    const auto at = line.find(", Offset ");
    if (at != std::string::npos) starts.push_back(std::stod(line.substr(at + 9)) * 1000);
  }
  return starts;
}

void play(const std::string& path, const std::string& session, std::optional<double> duration) {
  (void)audio::play_audio(nullptr, "audio-out-0", path, session, 0.0, duration, {});
}

void stop_all() {
  audio::STOP_GENERATION.fetch_add(1);
  std::this_thread::sleep_for(300ms);
}

double cpu_share(std::chrono::milliseconds span) {
  const double before = cpu_seconds();
  const auto wall_before = Clock::now();
  std::this_thread::sleep_for(span);
  return 100 * (cpu_seconds() - before) / std::chrono::duration<double>(Clock::now() - wall_before).count();
}

// The second anchor: a new PulseAudio stream on an already-connected context, opened on demand
// and written with the cue's samples as the server asks for them.
class OnDemandStream {
 public:
  explicit OnDemandStream(std::string sink) : sink_(std::move(sink)) {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop_);
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "bench anchor");
    pa_context_set_state_callback(
        context_,
        [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        loop_);
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    while (pa_context_get_state(context_) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
      pa_threaded_mainloop_wait(loop_);
    pa_threaded_mainloop_unlock(loop_);
  }
  ~OnDemandStream() {
    close();
    pa_threaded_mainloop_lock(loop_);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
  bool ready() { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
  void open(const audio::CachedAudio& file) {
    pa_threaded_mainloop_lock(loop_);
    file_ = &file;
    written_ = 0;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, file.sample_rate, static_cast<std::uint8_t>(file.channels)};
    stream_ = pa_stream_new(context_, "bench anchor", &spec, nullptr);
    pa_stream_set_write_callback(stream_, &OnDemandStream::on_write, this);
    pa_stream_connect_playback(stream_, sink_.c_str(), nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
    pa_threaded_mainloop_unlock(loop_);
  }
  void close() {
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
  }

 private:
  static void on_write(pa_stream* stream, std::size_t bytes, void* self) {
    auto* me = static_cast<OnDemandStream*>(self);
    const std::size_t left = (me->file_->samples.size() - me->written_) * sizeof(std::int16_t);
    const std::size_t n = std::min(bytes, left);
    if (n == 0) return;
    pa_stream_write(stream, me->file_->samples.data() + me->written_, n, nullptr, 0, PA_SEEK_RELATIVE);
    me->written_ += n / sizeof(std::int16_t);
  }
  std::string sink_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  const audio::CachedAudio* file_ = nullptr;
  std::size_t written_ = 0;
};

// The first cue after start-up against later cues and the on-demand anchor, over several starts
// of the sound server (each one a start-up of the program's outputs).
void first_cue_after_start_up() {
  constexpr int kStarts = 5;
  constexpr int kLaterCues = 10;
  std::vector<double> first, later, anchor;
  const auto file_name = cached_noise("/bench/first-cue", 1);
  std::shared_ptr<const audio::CachedAudio> file;
  {
    auto cache = audio::AUDIO_CACHE.lock();
    file = (*cache)->decoded[file_name];
  }
  int run = 0;
  for (int start = 0; start < kStarts; ++start) {
    auto server = test_support::PulseServer::start();
    if (!server) return;
    auto recorder = test_support::MonitorRecorder::start(**server);
    if (!recorder || !(*recorder)->wait_for_samples(2, 10s)) return;
    audio_output::audio_host().list_in_background();  // as the program does at start-up
    std::this_thread::sleep_for(1s);                  // the page loads; the show opens
    const auto cue = [&] { play(file_name, "first-" + std::to_string(run++), 0.05); };
    const auto one = first_sample_ms(**recorder, 1, cue, [] {});
    if (one.n == 1) first.push_back(one.median);
    for (int i = 0; i < kLaterCues; ++i) {
      const auto next = first_sample_ms(**recorder, 1, cue, [] {});
      if (next.n == 1) later.push_back(next.median);
    }
    OnDemandStream on_demand((*server)->sink_name());
    if (on_demand.ready())
      for (int i = 0; i < kLaterCues; ++i) {
        const auto plain = first_sample_ms(
            **recorder, 1, [&] { on_demand.open(*file); }, [&] { on_demand.close(); });
        if (plain.n == 1) anchor.push_back(plain.median);
      }
  }
  const auto f = stats(first), l = stats(later), a = stats(anchor);
  std::fprintf(stderr,
               "first cue after start-up: median %.1f ms, p99 %.1f ms (n=%zu) | later cues: median %.1f ms, p99 %.1f "
               "ms (n=%zu) | first - later median %.1f ms | on-demand stream on a connected context: median %.1f "
               "ms, p99 %.1f ms (n=%zu) | ratio later/anchor %.2f | load %.1f\n",
               f.median, f.p99, f.n, l.median, l.p99, l.n, f.median - l.median, a.median, a.p99, a.n,
               l.median / a.median, load_average());
}

// 50 bursts of 100 cues called at once. Each cue starts its file where the timeline is (its set-up
// time cut from the head), so a burst is together when the voices' content lines up: the file
// steps from level 40 to 80 at 300 ms, and the spread is how far apart the 100 steps land at the
// monitor (a voice that sounds a queue late steps a queue late). The onsets' spread, which the
// set-up of 100 threads makes, is printed beside it.
void bursts_of_cues(test_support::MonitorRecorder& recorder) {
  constexpr int kBursts = 50;
  constexpr int kCues = 100;
  constexpr std::int16_t kHead = 40, kLevel = 80;
  constexpr std::size_t kStepFrame = kRate * 3 / 10;
  {
    std::vector<std::int16_t> samples(std::size_t{2} * kRate, kLevel);
    std::fill_n(samples.begin(), 2 * kStepFrame, kHead);
    auto cache = audio::AUDIO_CACHE.lock();
    (*cache)->decoded["/bench/burst"] =
        std::make_shared<const audio::CachedAudio>(audio::CachedAudio{std::move(samples), 2, kRate});
  }
  std::vector<double> spreads, onsets, calls, longest_calls, switches, preemptions;
  int incomplete = 0;
  for (int burst = 0; burst < kBursts; ++burst) {
    const std::size_t before = recorder.sample_count();
    std::vector<std::string> sessions;
    for (int i = 0; i < kCues; ++i) sessions.push_back("burst-" + std::to_string(burst) + "-" + std::to_string(i));
    // Where the calling thread's time goes: the longest call, and how often it was switched out
    // (waits) or preempted while it made the 100 calls.
    rusage thread_before{}, thread_after{};
    getrusage(RUSAGE_THREAD, &thread_before);
    const auto first_call = Clock::now();
    double longest = 0;
    for (const auto& session : sessions) {
      const auto called = Clock::now();
      play("/bench/burst", session, 0.5);
      longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - called).count());
    }
    calls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - first_call).count());
    getrusage(RUSAGE_THREAD, &thread_after);
    longest_calls.push_back(longest);
    switches.push_back(static_cast<double>(thread_after.ru_nvcsw - thread_before.ru_nvcsw));
    preemptions.push_back(static_cast<double>(thread_after.ru_nivcsw - thread_before.ru_nivcsw));
    std::this_thread::sleep_for(900ms);
    const auto samples = recorder.samples();
    const std::size_t frames = samples.size() / 2;
    const auto first_frame = [&](std::size_t from, auto holds) {
      while (from < frames && !holds(samples[from * 2])) ++from;
      return from;
    };
    const std::size_t heard = first_frame(before / 2, [](std::int16_t v) { return v != 0; });
    const std::size_t all_heard = first_frame(heard, [](std::int16_t v) { return v >= kHead * kCues; });
    const std::size_t first_step = first_frame(all_heard, [](std::int16_t v) { return v > kHead * kCues; });
    const std::size_t all_stepped = first_frame(first_step, [](std::int16_t v) { return v == kLevel * kCues; });
    if (all_stepped >= frames) {
      ++incomplete;
      continue;
    }
    spreads.push_back(static_cast<double>(all_stepped - first_step) / (kRate / 1000.0));
    onsets.push_back(static_cast<double>(all_heard - heard) / (kRate / 1000.0));
  }
  const auto s = stats(spreads), o = stats(onsets), c = stats(calls), lc = stats(longest_calls), w = stats(switches),
             p = stats(preemptions);
  const auto within = std::count_if(spreads.begin(), spreads.end(), [](double ms) { return ms <= 10; });
  std::fprintf(
      stderr,
      "%d bursts of %d cues: content spread at the monitor median %.2f ms, p99 %.2f ms, max %.2f ms; %zd of "
      "%zu within 10 ms, %d never all together | the 100 calls took median %.1f ms, max %.1f ms | onsets spread "
      "median %.1f ms, max %.1f ms | the calling thread: longest call median %.2f ms, max %.2f ms; waits "
      "median %.0f, max %.0f; preemptions median %.0f, max %.0f | load %.1f\n",
      kBursts, kCues, s.median, s.p99, s.max, within, s.n, incomplete, c.median, c.max, o.median, o.max, lc.median,
      lc.max, w.median, w.max, p.median, p.max, load_average());
}

}  // namespace

int main() {
  const std::string out_path =
      std::filesystem::temp_directory_path() / ("pelmoran-bench-play-" + std::to_string(getpid()));
  if (std::freopen(out_path.c_str(), "w", stdout) == nullptr) return 1;  // the start lines, read back below
  audio::prepare_playback();                                             // as the program does at start-up
  first_cue_after_start_up();
  auto server = test_support::PulseServer::start();
  if (!server) {
    std::fprintf(stderr, "no sound server: %s\n", server.error().c_str());
    return 1;
  }
  auto recorder = test_support::MonitorRecorder::start(**server);
  if (!recorder || !(*recorder)->wait_for_samples(2, 10s)) return 1;

  const auto one_second = cached_noise("/bench/one-second", 1);
  const auto ten_minutes = cached_noise("/bench/ten-minutes", 600);
  play(one_second, "warm-up", 0.05);  // the program's output is warm after its first cue
  std::this_thread::sleep_for(500ms);

  int run = 0;
  const auto cue = first_sample_ms(
      **recorder, 40, [&] { play(one_second, "latency-" + std::to_string(run++), 0.05); }, [] {});
  PlainStream plain;
  const auto anchor = first_sample_ms(
      **recorder, 40, [&] { plain.open(); }, [&] { plain.close(); });
  std::fprintf(stderr,
               "play_audio to first sample at the monitor: median %.1f ms, p99 %.1f ms (n=%zu) | plain stream: "
               "median %.1f ms, p99 %.1f ms (n=%zu) | ratio %.2f | load %.1f\n",
               cue.median, cue.p99, cue.n, anchor.median, anchor.p99, anchor.n, cue.median / anchor.median,
               load_average());

  for (int i = 0; i < 20; ++i) {
    play(one_second, "short-" + std::to_string(i), 0.05);
    std::this_thread::sleep_for(100ms);
    play(ten_minutes, "long-" + std::to_string(i), 0.05);
    std::this_thread::sleep_for(100ms);
  }
  pelmoran::console::drain(std::chrono::seconds(2));  // the start lines go out on the console's writer
  const auto offset0 = stats(printed_starts(out_path, "latency-"));
  const auto short_file = stats(printed_starts(out_path, "short-"));
  const auto long_file = stats(printed_starts(out_path, "long-"));
  std::fprintf(stderr,
               "printed start of an offset-0 cue: median %.2f ms, p99 %.2f ms | 10-minute file median %.2f ms vs "
               "1-second file %.2f ms, ratio %.2f | load %.1f\n",
               offset0.median, offset0.p99, long_file.median, short_file.median, long_file.median / short_file.median,
               load_average());

  // 100 cues at once on a file of constant level 100: the mix peaks at 100 x the cues sounding together.
  {
    auto cache = audio::AUDIO_CACHE.lock();
    (*cache)->decoded["/bench/level"] = std::make_shared<const audio::CachedAudio>(
        audio::CachedAudio{std::vector<std::int16_t>(2 * kRate, 100), 2, kRate});
  }
  const std::size_t before = (*recorder)->sample_count();
  for (int i = 0; i < 100; ++i) play("/bench/level", "hundred-" + std::to_string(i), std::nullopt);
  std::this_thread::sleep_for(1500ms);
  pelmoran::console::drain(std::chrono::seconds(2));  // the start lines go out on the console's writer
  const auto samples = (*recorder)->samples();
  const int peak = *std::max_element(samples.begin() + static_cast<std::ptrdiff_t>(before), samples.end());
  const auto hundred = stats(printed_starts(out_path, "hundred-"));
  std::fprintf(stderr,
               "100 cues at once: %zu started, %d sounding together, latest printed start %.1f ms | load %.1f\n",
               hundred.n, peak / 100, hundred.max, load_average());

  bursts_of_cues(**recorder);

  // 256 sessions of the 10-minute file: CPU share and resident memory they add.
  const double idle_before = cpu_share(3s);
  const double resident_before = resident_mb();
  for (int i = 0; i < 256; ++i) play(ten_minutes, "cpu-" + std::to_string(i), std::nullopt);
  std::this_thread::sleep_for(1s);
  const double busy = cpu_share(3s);
  const double per_session_mb = (resident_mb() - resident_before) / 256;
  stop_all();
  (*recorder)->stop();  // its reader thread is part of this process
  const double idle = cpu_share(3s);
  std::fprintf(stderr,
               "256 sessions: %.1f %% of one core (idle with the recorder: %.2f %%) | per session %.3f MB | idle "
               "warm output %.2f %% of one core | load %.1f\n",
               busy, idle_before, per_session_mb, idle, load_average());
  std::remove(out_path.c_str());
}
