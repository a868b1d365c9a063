// Playback sessions end to end: a sound file analysed into the cache, played by the playback
// thread on the null sink of a private PulseAudio, and recorded at the sink's monitor.
#include <malloc.h>
#include <sndfile.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "audio/audio_analysis.h"
#include "audio/audio_cache.h"
#include "audio/playback_sessions.h"
#include "audio/stop_generation.h"
#include "platform/audio_output/backend.h"
#include "platform/audio_output/output_stream.h"
#include "platform/logging/log.h"
#include "test_support/captured_output.h"
#include "test_support/pulse_server.h"
#include "test_support/recording_app_handle.h"
#include "test_support/signal_match.h"

namespace pelmoran::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::CapturedOutput;
using test_support::MonitorRecorder;
using test_support::PulseServer;

constexpr std::uint32_t kRate = 48000;

std::vector<std::int16_t> noise(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(-20000, 20000);
  std::vector<std::int16_t> out(count);
  for (auto& s : out) s = static_cast<std::int16_t>(dist(rng));
  return out;
}

class PlaybackOnNullSink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = PulseServer::start();
    ASSERT_TRUE(started.ok()) << started.error();
    server_ = std::move(*started).release();
    prepare_playback();  // as the program does at start-up
    folder_ = std::filesystem::temp_directory_path() / ("pelmoran-playback-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    std::filesystem::remove_all(folder_);
  }

  // The program keeps each device's output running; so do the tests, or every test would
  // measure a freshly opened stream.
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    auto& host = audio_output::audio_host();
    const auto device = host.find_output("audio-out-0");
    ASSERT_TRUE(device.has_value());
    auto output = host.acquire_output(*device);
    ASSERT_TRUE(output.ok()) << output.error();
    std::this_thread::sleep_for(100ms);  // past the new stream's start
  }

  // Writes a 16-bit stereo WAV at 48 kHz.
  static std::string written_file(const std::string& name, const std::vector<std::int16_t>& samples) {
    const auto path = (folder_ / name).string();
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
    sf_close(file);
    return path;
  }

  // The same, analysed into the cache.
  static std::string analysed_file(const std::string& name, const std::vector<std::int16_t>& samples) {
    const auto path = written_file(name, samples);
    auto analysed = decode_and_analyze(nullptr, "id", path);
    EXPECT_TRUE(analysed.ok()) << analysed.error();
    return path;
  }

  static std::unique_ptr<MonitorRecorder> recording() {
    auto recorder = MonitorRecorder::start(*server_);
    EXPECT_TRUE(recorder.ok());
    EXPECT_TRUE((*recorder)->wait_for_samples(2, 10s)) << "the monitor delivers nothing";
    return std::move(*recorder);
  }

  static PlaybackRequest request(std::string path, std::string session, std::optional<double> offset,
                                 std::optional<double> duration, AudioSettings settings,
                                 std::string device = "audio-out-0") {
    return PlaybackRequest{nullptr,  std::move(device),   std::move(path),        std::move(session), offset,
                           duration, std::move(settings), STOP_GENERATION.load(), Clock::now()};
  }

  static bool registered(const std::string& session) {
    auto sessions = AUDIO_SESSIONS.lock();
    return (*sessions)->contains(session);
  }

  static inline PulseServer* server_ = nullptr;
  static inline std::filesystem::path folder_;
};

// What the chain gives for a plain gain: x * gain truncated back to 16 bits.
std::int16_t scaled(std::int16_t v, float gain) {
  return static_cast<std::int16_t>(std::clamp(static_cast<float>(v) / 32768.0F * gain * 32768.0F, -32768.0F, 32767.0F));
}

std::pair<float, float> pan_gains(float volume, float pan) {
  const float theta = (pan + 100.0F) / 200.0F * 1.5707964F;
  return {std::cos(theta) * volume * 1.4142135F, std::sin(theta) * volume * 1.4142135F};
}

TEST_F(PlaybackOnNullSink, PlaysTheFileFromTheOffsetWithVolumeAndPan) {
  const auto file = noise(2 * kRate * 2, 1);  // 2 s
  const auto path = analysed_file("offset.wav", file);
  auto recorder = recording();

  const AudioSettings settings{.volume = 0.5F, .pan = -50.0F};
  auto req = request(path, "offset-session", 0.5, std::nullopt, settings);
  std::string line;
  {
    CapturedOutput out(1);
    std::thread playback(run_playback, std::move(req));
    playback.join();
    line = out.text();
  }
  ASSERT_TRUE(recorder->wait_for_silence(100ms, 5s));
  const auto recorded = test_support::without_gaps(recorder->stop(), 2);
  const std::string prefix = "PLAY_AUDIO: Session offset-session, Offset ";
  ASSERT_EQ(line.rfind(prefix, 0), 0U) << line;
  EXPECT_NE(line.find(", Duration None\n"), std::string::npos) << line;
  const double start = std::stod(line.substr(prefix.size()));
  EXPECT_GE(start, 0.5) << "the offset plus the time since the call";
  EXPECT_FALSE(registered("offset-session"));

  // Expected output: the file through the gains of the pan law at -50 (theta = pi/8).
  const auto [left, right] = pan_gains(0.5F, -50.0F);
  std::vector<std::int16_t> expected(file.size());
  for (std::size_t i = 0; i < file.size(); ++i) expected[i] = scaled(file[i], i % 2 == 0 ? left : right);

  // Align by search: a block from the middle of what sounded, found in the expected output.
  const auto [first, last] = test_support::sounding_span(recorded, 2);
  ASSERT_GT(last - first, kRate) << "too little came out";
  const std::size_t probe = (first + 2000) * 2;
  const std::vector<std::int16_t> block(recorded.begin() + static_cast<std::ptrdiff_t>(probe),
                                        recorded.begin() + static_cast<std::ptrdiff_t>(probe + 1024));
  auto at = test_support::find_frames(expected, block, 2);
  ASSERT_TRUE(at.has_value()) << "what came out is not the file with volume and pan applied";
  const std::size_t file_frame_of_first = *at - 2000;
  // The sound starts at the whole frame of the printed start position.
  EXPECT_EQ(file_frame_of_first, static_cast<std::size_t>(std::floor(start * kRate)));
  // From there on the file came out sample for sample (a quarter second of it compared: a
  // scheduling hiccup of the test's own sound server may later insert a gap), and it played to
  // the file's end.
  const std::size_t frames = last - first;
  const auto rest = static_cast<double>(file.size() / 2 - file_frame_of_first);
  EXPECT_NEAR(static_cast<double>(frames), rest, rest * 0.05);
  const std::size_t compared = 2 * kRate / 4;
  EXPECT_TRUE(std::equal(recorded.begin() + static_cast<std::ptrdiff_t>(first * 2),
                         recorded.begin() + static_cast<std::ptrdiff_t>(first * 2 + compared),
                         expected.begin() + static_cast<std::ptrdiff_t>(file_frame_of_first * 2)));
}

TEST_F(PlaybackOnNullSink, UpdateChangesTheLevelAtTheNextRefresh) {
  const auto file = noise(2 * kRate * 2, 2);
  const auto path = analysed_file("update.wav", file);
  auto recorder = recording();
  auto req = request(path, "update-session", 0.0, 1.0, {});
  const auto called = req.start_instant;
  std::thread playback(run_playback, std::move(req));
  while (!registered("update-session")) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(300ms);
  const auto updated = Clock::now();
  EXPECT_TRUE(update_audio_settings("update-session", AudioSettings{.volume = 0.25F}).ok());
  playback.join();
  ASSERT_TRUE(recorder->wait_for_silence(100ms, 5s));
  const auto recorded = test_support::without_gaps(recorder->stop(), 2);

  // Unity gain first: the recording matches the file bit for bit up to the change.
  const auto [first, last] = test_support::sounding_span(recorded, 2);
  ASSERT_GT(last, first + kRate / 2);
  const std::vector<std::int16_t> head(recorded.begin() + static_cast<std::ptrdiff_t>(first * 2),
                                       recorded.begin() + static_cast<std::ptrdiff_t>(first * 2 + 1024));
  auto at = test_support::find_frames(file, head, 2);
  ASSERT_TRUE(at.has_value());
  std::size_t changed = first * 2;
  while (changed < last * 2 && recorded[changed] == file[changed - first * 2 + *at * 2]) ++changed;
  const std::size_t source_index = changed - first * 2;  // samples since the source's first one
  ASSERT_LT(changed, last * 2) << "the update never arrived";
  EXPECT_EQ(source_index % 512, 0U) << "the change fell between two refreshes";
  // The player may have dropped a few leading samples; the refresh grid is on the source's
  // samples, which start at a whole frame of the file.
  const auto [left, right] = pan_gains(0.25F, 0.0F);
  // A short stretch after the change: the change itself is what this test is about.
  for (std::size_t i = changed; i < std::min(last * 2, changed + 8192); ++i)
    ASSERT_EQ(recorded[i], scaled(file[i - first * 2 + *at * 2], i % 2 == 0 ? left : right))
        << "after the change at " << changed << ": sample " << i << " of " << last * 2;

  // On the file's (and the call's) time line: the source starts at file frame *at.
  const double change_secs = (static_cast<double>(*at) + static_cast<double>(source_index) / 2) / kRate;
  const double update_secs = std::chrono::duration<double>(updated - called).count();
  const double buffer_secs = static_cast<double>(audio_output::OutputStream::kQueuedFrames) / kRate;
  EXPECT_LT(change_secs - update_secs, 512.0 / 2 / kRate + buffer_secs + 0.01) << "later than a refresh and the buffer";
  EXPECT_GT(change_secs - update_secs, -0.05);
}

TEST_F(PlaybackOnNullSink, StopAllAudioEndsEveryEarlierSessionAtItsNextPoll) {
  const auto file = noise(2 * kRate * 3, 3);
  const auto path = analysed_file("stop.wav", file);
  auto recorder = recording();
  const auto called = Clock::now();
  std::thread a(run_playback, request(path, "stop-a", 0.0, std::nullopt, {.volume = 0.5F}));
  std::thread b(run_playback, request(path, "stop-b", 1.0, std::nullopt, {.volume = 0.5F}));
  while (!registered("stop-a") || !registered("stop-b")) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(300ms);
  const auto stopped = Clock::now();
  STOP_GENERATION.fetch_add(1);
  // A session leaves the map as soon as its poll sees the new generation (releasing the
  // output afterwards may take longer on a loaded machine).
  while (registered("stop-a") || registered("stop-b")) std::this_thread::sleep_for(1ms);
  const double join_ms = std::chrono::duration<double, std::milli>(Clock::now() - stopped).count();
  a.join();
  b.join();
  ASSERT_TRUE(recorder->wait_for_silence(100ms, 5s));
  const auto recorded = test_support::without_gaps(recorder->stop(), 2);
  EXPECT_LT(join_ms, 100) << "the sessions did not end at their next poll";
  EXPECT_FALSE(registered("stop-a"));
  // What sounded lasted no longer than from the calls to the stop, plus one poll and the
  // output buffer: the rest of the 3 s file was cut.
  const auto [first, last] = test_support::sounding_span(recorded, 2);
  const double heard_secs = static_cast<double>(last - first) / kRate;
  const double until_stop = std::chrono::duration<double>(stopped - called).count();
  EXPECT_GT(heard_secs, 0.2);
  EXPECT_LT(heard_secs, until_stop + 0.010 + 0.05) << "sound went on after stop_all_audio";

  // A session whose call comes after the stop plays normally.
  std::string line;
  {
    CapturedOutput out(1);
    std::thread c(run_playback, request(path, "after-stop", 2.9, std::nullopt, {}));
    c.join();
    line = out.text();
  }
  EXPECT_NE(line.find("PLAY_AUDIO: Session after-stop"), std::string::npos);
}

// Keeps the records of the log (one sink per process; each test runs in its own).
class RecordedLog final : public logging::Sink {
 public:
  std::vector<std::string> lines;  // "{target} {message}" of error records
 protected:
  bool enabled_impl(logging::Level, std::string_view) const override { return true; }
  void write_impl(const logging::Record& record) override {
    if (record.level == logging::Level::Error)
      lines.push_back(std::string(record.target) + " " + std::string(record.message));
  }
  void flush_impl() override {}
};

TEST_F(PlaybackOnNullSink, FailuresGoToStandardErrorAndTheLogAndRegisterNothing) {
  auto owned = std::make_unique<RecordedLog>();
  RecordedLog* log = owned.get();
  ASSERT_TRUE(logging::set_sink(std::move(owned)));
  logging::set_max_level(logging::LevelFilter::Error);
  const auto path = analysed_file("failures.wav", noise(2 * 4800, 4));
  struct Case {
    std::string device, path, line;
  };
  const Case cases[] = {
      {"audio-out-1", path, "Audio device not found\n"},
      {"audio-in-0", path, "Audio device not found\n"},
      {"Audio-out-0", path, "Audio device not found\n"},
      {"audio-out-0", path + ".never-analysed",
       "Failed to load audio into cache: Audio not found in memory cache. Analysis must run first.\n"},
  };
  for (const auto& c : cases) {
    std::string errors, output;
    {
      CapturedOutput err(2);
      CapturedOutput out(1);
      std::thread t(run_playback, request(c.path, "failing", 0.0, std::nullopt, {}, c.device));
      t.join();
      errors = err.text();
      output = out.text();
    }
    EXPECT_EQ(errors, c.line) << c.device;
    ASSERT_FALSE(log->lines.empty());
    EXPECT_EQ(log->lines.back() + "\n", "pelmoran::audio " + c.line) << "an operator finds it in the log";
    EXPECT_EQ(output, "") << "no start line";
    EXPECT_FALSE(registered("failing"));
  }
}

TEST_F(PlaybackOnNullSink, PlayAudioAnswersAtOnceAndAnOffsetPastTheEndEndsSoon) {
  const auto path = analysed_file("short.wav", noise(2 * 4800, 5));  // 0.1 s
  auto recorder = recording();                                       // an idle null sink would run in 2 s blocks
  std::string line;
  std::chrono::nanoseconds answered{};
  {
    CapturedOutput out(1);
    const auto before = Clock::now();
    const bool ok = play_audio(nullptr, "audio-out-0", path, "past-end", 5.0, 2.0, {}).ok();
    answered = Clock::now() - before;
    out.wait_for("Duration", 5s);
    line = out.text();
    EXPECT_TRUE(ok);
  }
  EXPECT_LT(answered, 50ms) << "play_audio waited for the playback thread";
  EXPECT_EQ(line.rfind("PLAY_AUDIO: Session past-end, Offset 5.", 0), 0U) << line;
  EXPECT_NE(line.find("Duration Some(2.0)\n"), std::string::npos) << line;
  // Registered, then removed as soon as the player finds the empty source finished.
  const auto deadline = Clock::now() + 1s;
  while (registered("past-end") && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
  EXPECT_FALSE(registered("past-end"));
}

TEST_F(PlaybackOnNullSink, SpectrumEventsCarryTheSessionId) {
  const auto path = analysed_file("spectrum.wav", noise(2 * kRate / 2, 6));
  auto app = std::make_shared<test_support::RecordingAppHandle>();
  auto req = request(path, "spectrum-session", 0.0, std::nullopt, {});
  req.app = app;
  std::thread t(run_playback, std::move(req));
  t.join();
  ASSERT_TRUE(app->wait_for(10, 2s));
  const auto events = app->events();
  EXPECT_EQ(events.front().name, "fft_data");
  EXPECT_EQ(events.front().payload["session_id"], "spectrum-session");
  // About 24000 frames at one event per 1024 frames, fewer the later the start.
  EXPECT_LE(events.size(), 24000U / 1024);
}

// A file put straight into the cache, for sizes whose analysis would dominate the test.
std::string cached_file(const std::string& path, std::vector<std::int16_t> samples) {
  auto cache = AUDIO_CACHE.lock();
  EXPECT_TRUE(cache.ok());
  (*cache)->decoded[path] = std::make_shared<const CachedAudio>(CachedAudio{std::move(samples), 2, kRate});
  return path;
}

std::size_t sessions_registered() {
  auto sessions = AUDIO_SESSIONS.lock();
  return (*sessions)->size();
}

TEST_F(PlaybackOnNullSink, EachWaitingSessionEndsAtItsLimitWhicheverEndsFirst) {
  // The first session to wait ends first; the others must still end on time after it.
  const auto path = cached_file("/limits", noise(2 * kRate * 3, 5));
  const double limits[] = {0.1, 0.3, 0.5};
  std::vector<std::thread> sessions;
  const auto called = Clock::now();
  for (const double limit : limits) {
    const auto id = "limit-" + std::to_string(limit);
    sessions.emplace_back(run_playback, request(path, id, 0.0, limit, {}));
    while (!registered(id)) std::this_thread::sleep_for(1ms);
  }
  for (const double limit : limits) {
    const auto id = "limit-" + std::to_string(limit);
    const auto deadline = called + std::chrono::duration<double>(limit + 0.1);
    while (registered(id) && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(registered(id)) << "the session of " << limit << " s went on past its limit";
    EXPECT_GT(Clock::now() - called, std::chrono::duration<double>(limit)) << limit;
  }
  STOP_GENERATION.fetch_add(1);  // ends them if the check above failed
  for (auto& session : sessions) session.join();
}

TEST_F(PlaybackOnNullSink, AHundredCuesAtOnceAllSoundTogether) {
  // Each cue holds a constant level of 100 for 2 s: only if all 100 sound at the same time does
  // the mix reach 10000. Each cue starts where the timeline is, so a cue set up late loses its
  // beginning; 2 s outlasts the set-up of a first press under the sanitizers on a busy machine
  // (0.5 s measured). How closely a burst's cues land is the burst test's to check.
  const auto path = cached_file("/hundred-cues", std::vector<std::int16_t>(2 * kRate * 2, 100));
  auto recorder = recording();
  std::string errors;
  {
    CapturedOutput err(2);
    CapturedOutput out(1);
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(play_audio(nullptr, "audio-out-0", path, "cue-" + std::to_string(i), 0.0, std::nullopt, {}).ok());
    EXPECT_TRUE(out.wait_for("Session cue-99,", 5s));
    const auto deadline = Clock::now() + 5s;
    while (sessions_registered() != 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    errors = err.text();
  }
  EXPECT_EQ(errors, "");
  ASSERT_TRUE(recorder->wait_for_silence(100ms, 5s));
  const auto recorded = recorder->stop();
  EXPECT_EQ(*std::max_element(recorded.begin(), recorded.end()), 100 * 100) << "not every cue sounded at once";
}

// Bytes the heap has handed out, over every thread's arena.
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST_F(PlaybackOnNullSink, ASessionReadsTheCachedSamplesWithoutACopy) {
  // A copy per press costs the whole file, and a freed copy stays in its playback thread's heap:
  // over an evening of looping scenes the program's memory would climb by a file per press.
  const std::size_t file_bytes = std::size_t{2} * kRate * 60 * sizeof(std::int16_t);
  const auto path = cached_file("/one-minute", std::vector<std::int16_t>(file_bytes / sizeof(std::int16_t), 100));
  const std::size_t before = heap_in_use();
  std::size_t peak = before;
  {
    CapturedOutput out(1);
    std::atomic<bool> ended{false};
    std::thread playback([&] {
      run_playback(request(path, "no-copy", 30.0, 0.3, {}));
      ended = true;
    });
    while (!ended) {
      peak = std::max(peak, heap_in_use());
      std::this_thread::sleep_for(1ms);
    }
    playback.join();
  }
  EXPECT_LT(peak - before, file_bytes / 8) << "the session holds a copy of the file's samples";
}

TEST_F(PlaybackOnNullSink, StopAllAudioAlsoEndsSessionsStillBeingSetUp) {
  const auto path = cached_file("/stop-during-set-up", noise(2 * kRate * 2, 7));
  auto recorder = recording();
  {
    CapturedOutput out(1);
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(
          play_audio(nullptr, "audio-out-0", path, "setting-up-" + std::to_string(i), 0.0, std::nullopt, {}).ok());
    STOP_GENERATION.fetch_add(1);
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(sessions_registered(), 0U) << "a session set up after the stop plays on";
  // From shortly after the stop on, nothing sounds although every file runs for 2 s.
  const std::size_t from = recorder->sample_count();
  std::this_thread::sleep_for(300ms);
  const auto recorded = recorder->stop();
  ASSERT_GT(recorded.size(), from + 2 * kRate / 10);
  EXPECT_TRUE(std::all_of(recorded.begin() + static_cast<std::ptrdiff_t>(from), recorded.end(),
                          [](std::int16_t v) { return v == 0; }));
}

TEST_F(PlaybackOnNullSink, AShortCueOfATenMinuteFileSoundsForItsDuration) {
  const auto path = cached_file("/ten-minutes", noise(std::size_t{2} * kRate * 600, 8));
  auto recorder = recording();
  std::string line;
  {
    CapturedOutput out(1);
    std::thread(run_playback, request(path, "short-cue", 60.0, 0.5, {})).join();
    line = out.text();
  }
  ASSERT_TRUE(recorder->wait_for_silence(100ms, 5s));
  const auto recorded = test_support::without_gaps(recorder->stop(), 2);
  const std::string prefix = "PLAY_AUDIO: Session short-cue, Offset ";
  ASSERT_EQ(line.rfind(prefix, 0), 0U) << line;
  const double set_up_secs = std::stod(line.substr(prefix.size())) - 60.0;
  EXPECT_LT(set_up_secs, 0.1) << "the set-up ate the cue's time";
  // The cue covers its span of the timeline from the call: all of it but the set-up is heard
  // (less what a starved test server may drop on a loaded machine).
  const auto [first, last] = test_support::sounding_span(recorded, 2);
  const double heard_secs = static_cast<double>(last - first) / kRate;
  EXPECT_GT(heard_secs, 0.5 - set_up_secs - 0.1);
  EXPECT_LT(heard_secs, 0.5 + 0.02);
}

// A window whose first "audio-progress" event holds the analysis that sends it until released.
class HoldingWindow final : public AppHandle {
 public:
  std::promise<void> entered;
  std::promise<void> release;

 protected:
  void emit_impl(std::string_view, const Json&) override {
    if (held_.exchange(true)) return;
    entered.set_value();
    released_.wait();
  }

 private:
  std::atomic<bool> held_{false};
  std::shared_future<void> released_ = release.get_future().share();
};

TEST_F(PlaybackOnNullSink, ACueDuringAnotherFilesAnalysisStartsOnTimeAndIsHeard) {
  const auto cue = analysed_file("cue.wav", noise(2 * kRate / 2, 7));  // 0.5 s
  const auto long_file = written_file("long.wav", noise(2 * kRate * 20, 8));
  auto window = std::make_shared<HoldingWindow>();
  auto first = std::async(std::launch::async, [&] { return decode_and_analyze(window, "long", long_file); });
  window->entered.get_future().wait();  // the long file is half decoded, and stays so

  auto recorder = recording();
  std::string line;
  {
    CapturedOutput out(1);
    std::thread playback(run_playback, request(cue, "during-analysis", 0.0, std::nullopt, {}));
    out.wait_for("Duration", 10s);
    line = out.text();
    // A second analysis of the held path waits for that decode instead of decoding again.
    auto second = std::async(std::launch::async, [&] { return decode_and_analyze(nullptr, "again", long_file); });
    EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
    window->release.set_value();
    playback.join();
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(audio_analysis_to_json(*a), audio_analysis_to_json(*b));
  }
  const std::string prefix = "PLAY_AUDIO: Session during-analysis, Offset ";
  ASSERT_EQ(line.rfind(prefix, 0), 0U) << "the cue waited for the analysis: " << line;
  EXPECT_LT(std::stod(line.substr(prefix.size())), 0.5) << "the cue's start position ran on while it waited";
  ASSERT_TRUE(recorder->wait_for_silence(100ms, 5s));
  const auto recorded = test_support::without_gaps(recorder->stop(), 2);
  const auto [from, to] = test_support::sounding_span(recorded, 2);
  EXPECT_GT(to - from, kRate / 4) << "the cue was not heard";
  EXPECT_TRUE(get_cached_audio(long_file).ok());
}

TEST_F(PlaybackOnNullSink, ACueOfTheFileBeingAnalysedWaitsThenStartsWhereTheTimelineIs) {
  const auto file = noise(std::size_t{2} * kRate * 20, 9);
  const auto path = written_file("being-analysed.wav", file);
  auto window = std::make_shared<HoldingWindow>();
  auto analysis = std::async(std::launch::async, [&] { return decode_and_analyze(window, "held", path); });
  window->entered.get_future().wait();  // half decoded, and stays so

  auto recorder = recording();
  std::string line;
  {
    CapturedOutput out(1);
    std::thread playback(run_playback, request(path, "waits", 1.0, 1.6, {}));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(out.text(), "") << "the cue started before its file was decoded";
    window->release.set_value();
    out.wait_for("Duration", 10s);
    line = out.text();
    playback.join();
    ASSERT_TRUE(analysis.get().ok());
  }
  const std::string prefix = "PLAY_AUDIO: Session waits, Offset ";
  ASSERT_EQ(line.rfind(prefix, 0), 0U) << "the cue of the file being analysed did not play: " << line;
  const double start = std::stod(line.substr(prefix.size()));
  EXPECT_GE(start, 1.4) << "the start position did not absorb the wait";
  ASSERT_TRUE(recorder->wait_for_silence(100ms, 5s));
  const auto recorded = test_support::without_gaps(recorder->stop(), 2);
  // Heard from the start position on: the file's frames there are in the recording.
  const std::size_t start_frame = start_sample_index(start, kRate, 2) / 2;
  const std::vector<std::int16_t> expected(file.begin() + static_cast<std::ptrdiff_t>(2 * start_frame),
                                           file.begin() + static_cast<std::ptrdiff_t>(2 * (start_frame + kRate / 10)));
  EXPECT_TRUE(test_support::find_frames(recorded, expected, 2).has_value()) << "not heard from the timeline's position";
  // The cue still ends where its span on the timeline ends, 1.6 s after the call.
  const auto [from, to] = test_support::sounding_span(recorded, 2);
  EXPECT_LT(static_cast<double>(to - from) / kRate, 1.6 - 0.4 + 0.02);
}

TEST_F(PlaybackOnNullSink, ACueWaitingForItsFilesAnalysisEndsAtTheStopWithoutALine) {
  const auto path = written_file("stopped-while-waiting.wav", noise(std::size_t{2} * kRate * 5, 10));
  auto window = std::make_shared<HoldingWindow>();
  auto analysis = std::async(std::launch::async, [&] { return decode_and_analyze(window, "held", path); });
  window->entered.get_future().wait();
  CapturedOutput out(1);
  CapturedOutput err(2);
  auto playback = std::async(std::launch::async, run_playback, request(path, "stopped", 0.0, std::nullopt, {}));
  EXPECT_EQ(playback.wait_for(100ms), std::future_status::timeout);
  STOP_GENERATION.fetch_add(1);
  EXPECT_EQ(playback.wait_for(1s), std::future_status::ready) << "a stopped cue waits on for its file";
  window->release.set_value();
  ASSERT_TRUE(analysis.get().ok());
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "");
  EXPECT_FALSE(registered("stopped"));
}

}  // namespace
}  // namespace pelmoran::audio
