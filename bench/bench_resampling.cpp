// Resampling of files at another rate than their output, each figure beside its anchor from the
// same run, with the load average:
//  - quality and cost of a file's copy at 48 kHz (the background job, libsoxr) against sox's own
//    `rate` (sox -D ... rate 48000, its default high quality, no dither) and libsamplerate's
//    fastest and best sinc converters (the other resampler of the field) on the same file: a 96 kHz file
//    holding a 30 kHz tone at -6 dBFS (what folds back), a 44.1 kHz file holding a 1 kHz tone at
//    -6 dBFS (its largest other component) and a minute of 44.1 kHz noise (cost);
//  - the memory a copy adds per minute of cached audio;
//  - 256 voices of a 44.1 kHz file on a 48 kHz null sink: the audio thread's and the process's
//    CPU share, played from the copy and converted as they play, against 256 voices of a 48 kHz file;
//  - call to first sample at the monitor of a file's first cue at a new rate (converted as it
//    plays) and of a cue played from the copy, against a cue of a 48 kHz file.
// Plain program; needs sox, pulseaudio and parec on the PATH.
#include <samplerate.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "audio/audio_cache.h"
#include "audio/playback_sessions.h"
#include "audio/resampled_audio.h"
#include "audio/stop_generation.h"
#include "platform/audio_output/backend.h"
#include "test_support/pulse_server.h"
#include "test_support/spectrum.h"

namespace {

using namespace pelmoran;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kOut = 48000;

double load_average() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::shared_ptr<const audio::CachedAudio> stereo(std::uint32_t rate, double secs,
                                                 const std::function<double(double)>& wave) {
  auto audio = std::make_shared<audio::CachedAudio>();
  audio->channels = 2;
  audio->sample_rate = rate;
  const auto frames = static_cast<std::size_t>(secs * rate);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto s = static_cast<std::int16_t>(std::lround(wave(static_cast<double>(i) / rate) * 32767));
    audio->samples.insert(audio->samples.end(), {s, s});
  }
  return audio;
}

std::shared_ptr<const audio::CachedAudio> tone(std::uint32_t rate, double secs, double freq) {
  return stereo(rate, secs, [freq](double t) { return 0.5 * std::sin(2 * std::numbers::pi * freq * t); });
}

std::shared_ptr<const audio::CachedAudio> noise(std::uint32_t rate, double secs) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> dist(-0.4, 0.4);
  return stereo(rate, secs, [&](double) { return dist(rng); });
}

void write_wav(const std::string& path, const audio::CachedAudio& audio) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(audio.sample_rate);
  info.channels = audio.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  sf_writef_short(file, audio.samples.data(), static_cast<sf_count_t>(audio.samples.size() / audio.channels));
  sf_close(file);
}

std::vector<std::int16_t> read_wav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_short(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

// sox on the file: CPU seconds of the child (best of `runs`), its output left at `out`.
double sox_rate(const std::string& in, const std::string& out, int runs) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const pid_t pid = fork();
    if (pid == 0) {
      execlp("sox", "sox", "-V1", "-D", in.c_str(), "-b", "16", out.c_str(), "rate", "48000",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    getrusage(RUSAGE_CHILDREN, &after);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    best = std::min(best, seconds(after) - seconds(before));
  }
  return best;
}

// Our copy of the file at 48 kHz: CPU seconds of this thread (best of `runs`), and the copy.
double ours_rate(const audio::CachedAudio& file, std::vector<std::int16_t>& copy, int runs) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    auto made = audio::resample_audio(file, kOut);
    getrusage(RUSAGE_THREAD, &after);
    if (!made) return -1;
    best = std::min(best, seconds(after) - seconds(before));
    copy = (*made)->samples;
  }
  return best;
}

// libsamplerate on the file, as the copy is made (whole file, float in and out, then 16 bits):
// CPU seconds of this thread (best of `runs`), and the result.
double libsamplerate_rate(const audio::CachedAudio& file, int converter, std::vector<std::int16_t>& result, int runs) {
  std::vector<float> in(file.samples.size());
  src_short_to_float_array(file.samples.data(), in.data(), static_cast<int>(in.size()));
  const double ratio = static_cast<double>(kOut) / file.sample_rate;
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(in.size()) * ratio) + 64);
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = static_cast<long>(in.size() / file.channels);
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size() / file.channels);
    data.src_ratio = ratio;
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    if (src_simple(&data, converter, file.channels) != 0) return -1;
    getrusage(RUSAGE_THREAD, &after);
    best = std::min(best, seconds(after) - seconds(before));
    result.assign(static_cast<std::size_t>(data.output_frames_gen) * file.channels, 0);
    src_float_to_short_array(out.data(), result.data(), static_cast<int>(result.size()));
  }
  return best;
}

// The loudest sample of the middle second, in dBFS (-inf as -200).
double peak_dbfs(const std::vector<std::int16_t>& samples) {
  const std::size_t from = samples.size() / 2 - kOut, to = samples.size() / 2 + kOut;
  int peak = 0;
  for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
  return peak == 0 ? -200 : 20 * std::log10(peak / 32768.0);
}

// The largest component other than the 1 kHz tone in the middle second, in dB below the tone.
double spur_db(const std::vector<std::int16_t>& samples) {
  const auto db = test_support::whole_hertz_spectrum_db(samples, 2, 0, samples.size() / 4 - kOut / 2, kOut);
  return db[test_support::loudest_other_than(db, 1000)] - db[1000];
}

void quality_and_cost_against_sox(const std::filesystem::path& folder) {
  struct Case {
    const char* what;
    std::shared_ptr<const audio::CachedAudio> file;
  };
  const Case cases[] = {{"96 kHz, 30 kHz tone at -6 dBFS", tone(96000, 10, 30000)},
                        {"44.1 kHz, 1 kHz tone at -6 dBFS", tone(44100, 10, 1000)},
                        {"44.1 kHz, a minute of noise", noise(44100, 60)}};
  for (const auto& c : cases) {
    const auto in = (folder / "in.wav").string(), out = (folder / "sox.wav").string();
    write_wav(in, *c.file);
    std::vector<std::int16_t> copy;
    const double ours = ours_rate(*c.file, copy, 3);
    const double sox = sox_rate(in, out, 3);
    const auto by_sox = read_wav(out);
    std::vector<std::int16_t> fastest, best;
    const double src_fastest = libsamplerate_rate(*c.file, SRC_SINC_FASTEST, fastest, 1);
    const double src_best = libsamplerate_rate(*c.file, SRC_SINC_BEST_QUALITY, best, 1);
    const double samples = static_cast<double>(copy.size());
    std::string quality;
    const auto figures = [&](const char* what, double (*measure)(const std::vector<std::int16_t>&), const char* unit) {
      quality = fmt::format("{}: ours {:.1f} {}, sox {:.1f}, libsamplerate fastest {:.1f}, best {:.1f}", what,
                            measure(copy), unit, measure(by_sox), measure(fastest), measure(best));
    };
    if (c.file->sample_rate == 96000)
      figures("30 kHz tone's peak at 48 kHz", peak_dbfs, "dBFS (-200: none)");
    else if (c.file->samples.size() < 44100 * 2 * 20)
      figures("largest other component", spur_db, "dB below the tone");
    quality += fmt::format(" | libsamplerate fastest {:.1f} ns/sample, best {:.1f} ns/sample",
                           src_fastest / samples * 1e9, src_best / samples * 1e9);
    std::fprintf(stderr,
                 "%s -> 48 kHz: ours %.2f ns/sample (%.0fx real time), sox rate %.2f ns/sample | ratio ours/sox %.2f | "
                 "%s | load %.1f\n",
                 c.what, ours / samples * 1e9,
                 static_cast<double>(c.file->samples.size()) / c.file->sample_rate / 2 / ours,
                 sox / static_cast<double>(by_sox.size()) * 1e9,
                 (ours / samples) / (sox / static_cast<double>(by_sox.size())), quality.c_str(), load_average());
  }
  const auto minute = noise(44100, 60);
  std::vector<std::int16_t> copy;
  (void)ours_rate(*minute, copy, 1);
  std::fprintf(stderr,
               "memory a copy adds per minute of 44.1 kHz stereo at 48 kHz: %.2f MB (the file itself: %.2f MB)\n",
               static_cast<double>(copy.size() * sizeof(std::int16_t)) / 1e6,
               static_cast<double>(minute->samples.size() * sizeof(std::int16_t)) / 1e6);
}

std::string cached(const std::string& path, std::shared_ptr<const audio::CachedAudio> audio) {
  auto cache = audio::AUDIO_CACHE.lock();
  (*cache)->decoded[path] = std::move(audio);
  return path;
}

void play(const std::string& path, const std::string& session, std::optional<double> duration) {
  (void)audio::play_audio(nullptr, "audio-out-0", path, session, 0.0, duration, {});
}

void stop_all() {
  audio::STOP_GENERATION.fetch_add(1);
  std::this_thread::sleep_for(500ms);
}

// CPU seconds so far of the sound server connection's loop thread (the audio thread) and of the process.
std::pair<double, double> cpu_now() {
  double loop = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "pelmoran-audio") continue;
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::stol(field);
    loop = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  return {loop, seconds(self)};
}

std::pair<double, double> cpu_share(std::chrono::milliseconds span) {
  const auto [loop_before, all_before] = cpu_now();
  const auto wall_before = Clock::now();
  std::this_thread::sleep_for(span);
  const auto [loop_after, all_after] = cpu_now();
  const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
  return {100 * (loop_after - loop_before) / wall, 100 * (all_after - all_before) / wall};
}

std::pair<double, double> voices_share(const std::string& path, const std::string& prefix) {
  for (int i = 0; i < 256; ++i) play(path, prefix + std::to_string(i), std::nullopt);
  std::this_thread::sleep_for(1s);
  const auto share = cpu_share(3s);
  stop_all();
  return share;
}

void voices_on_the_sink() {
  const auto anchor = cached("/bench/voices-48k", noise(48000, 600));
  auto copied_file = noise(44100, 600);
  const auto copied = cached("/bench/voices-44k-copy", copied_file);
  play(anchor, "warm-up", 0.05);  // the output is open and the rate in use: the copy is being made
  std::this_thread::sleep_for(500ms);
  for (const auto deadline = Clock::now() + 60s; !audio::audio_at_rate(copied_file, kOut) && Clock::now() < deadline;)
    std::this_thread::sleep_for(50ms);
  const auto idle = cpu_share(2s);
  const auto [anchor_loop, anchor_all] = voices_share(anchor, "anchor-");
  const auto [copy_loop, copy_all] = voices_share(copied, "copy-");
  // Cached only now, so that its copy is not there for its first cues (it is made meanwhile).
  const auto converted = cached("/bench/voices-44k-first", noise(44100, 600));
  const auto [conv_loop, conv_all] = voices_share(converted, "converted-");
  std::fprintf(stderr,
               "256 voices, audio thread / whole process, %% of one core: 48 kHz file %.1f / %.1f | 44.1 kHz file from "
               "its copy %.1f / %.1f (ratio %.2f) | 44.1 kHz file converted as it plays %.1f / %.1f (ratio %.2f) | "
               "idle %.1f / %.1f | load %.1f\n",
               anchor_loop, anchor_all, copy_loop, copy_all, copy_loop / anchor_loop, conv_loop, conv_all,
               conv_loop / anchor_loop, idle.first, idle.second, load_average());
}

// Milliseconds from the call to the first non-silent sample at the monitor.
std::optional<double> first_sample_ms(test_support::MonitorRecorder& recorder, const std::function<void()>& cue) {
  std::this_thread::sleep_for(200ms);
  const std::size_t before = recorder.sample_count();
  const auto called = Clock::now();
  cue();
  for (const auto deadline = called + 2s; Clock::now() < deadline;) {
    std::this_thread::sleep_for(2ms);
    const auto samples = recorder.samples();
    for (std::size_t k = before; k < samples.size(); ++k)
      if (samples[k] != 0)
        if (const auto at = recorder.recorded_at(k))
          return std::chrono::duration<double, std::milli>(*at - called).count();
  }
  return std::nullopt;
}

void first_cues(const test_support::PulseServer& server) {
  auto recorder = test_support::MonitorRecorder::start(server);
  if (!recorder || !(*recorder)->wait_for_samples(2, 10s)) return;
  constexpr int kCues = 20;
  std::vector<double> anchor, converted, copied;
  const auto native = cached("/bench/first-48k", noise(48000, 1));
  for (int i = 0; i < kCues; ++i) {
    const auto file = noise(44100, 1);
    const auto path = cached("/bench/first-44k-" + std::to_string(i), file);
    if (auto ms = first_sample_ms(**recorder, [&] { play(native, "first-anchor", 0.1); })) anchor.push_back(*ms);
    if (auto ms = first_sample_ms(**recorder, [&] { play(path, "first-converted", 0.1); })) converted.push_back(*ms);
    for (const auto deadline = Clock::now() + 5s; !audio::audio_at_rate(file, kOut) && Clock::now() < deadline;)
      std::this_thread::sleep_for(10ms);
    if (auto ms = first_sample_ms(**recorder, [&] { play(path, "first-copy", 0.1); })) copied.push_back(*ms);
  }
  std::fprintf(stderr,
               "call to first sample at the monitor, median of %d: 48 kHz file %.2f ms | a 44.1 kHz file's first cue, "
               "converted as it plays, %.2f ms (+%.2f) | from its copy %.2f ms (+%.2f) | load %.1f\n",
               kCues, median(anchor), median(converted), median(converted) - median(anchor), median(copied),
               median(copied) - median(anchor), load_average());
}

}  // namespace

int main() {
  const auto folder =
      std::filesystem::temp_directory_path() / ("pelmoran-bench-resampling-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  quality_and_cost_against_sox(folder);
  if (std::freopen((folder / "stdout").c_str(), "w", stdout) == nullptr) return 1;  // the start lines
  audio::prepare_playback();
  auto server = test_support::PulseServer::start();
  if (!server) {
    std::fprintf(stderr, "no sound server: %s\n", server.error().c_str());
    return 1;
  }
  voices_on_the_sink();
  first_cues(**server);
  std::filesystem::remove_all(folder);
}
