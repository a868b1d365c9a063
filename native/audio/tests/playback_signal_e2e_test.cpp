// What a session sounds like at the monitor of a private PulseAudio null sink: files at other
// rates than the sink's are resampled without folding ultrasonic content into hearing or adding
// components of their own, both while the player converts a voice as it plays (a file's first cue
// at a rate) and from the file's copy at the sink's rate; on a mono sink every channel of a
// stereo file is heard, after the pan; without a sink a cue fails with its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <thread>

#include "audio/audio_cache.h"
#include "audio/playback_sessions.h"
#include "audio/resampled_audio.h"
#include "audio/stop_generation.h"
#include "platform/audio_output/backend.h"
#include "test_support/captured_output.h"
#include "test_support/pulse_server.h"
#include "test_support/signal_match.h"
#include "test_support/spectrum.h"

namespace pelmoran::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::CapturedOutput;
using test_support::MonitorRecorder;
using test_support::PulseServer;

constexpr std::uint32_t kSinkRate = 48000;

// A server whose sink's output is open and past its start, as the program keeps it: a first cue
// on a new output may start a little into its file.
std::unique_ptr<PulseServer> started_server(unsigned channels, bool warm = true) {
  auto server = PulseServer::start({.rate = kSinkRate, .channels = channels});
  EXPECT_TRUE(server.ok()) << server.error();
  if (!server.ok()) return nullptr;
  if (!warm) return std::move(*server);
  auto& host = audio_output::audio_host();
  const auto device = host.find_output("audio-out-0");
  EXPECT_TRUE(device.has_value());
  if (device) {
    EXPECT_TRUE(host.acquire_output(*device).ok());
  }
  std::this_thread::sleep_for(100ms);
  return std::move(*server);
}

std::unique_ptr<MonitorRecorder> recording(const PulseServer& server) {
  auto recorder = MonitorRecorder::start(server);
  EXPECT_TRUE(recorder.ok());
  EXPECT_TRUE((*recorder)->wait_for_samples(2, 10s)) << "the monitor delivers nothing";
  return std::move(*recorder);
}

// A stereo file in the cache under `path`, both channels the sum of the tones given, each faded
// in and out over 20 ms (a tone cut off at full level is heard as a click).
struct Tone {
  double freq, amplitude, from_secs, to_secs;
};
constexpr double kFadeSecs = 0.02;
std::shared_ptr<const CachedAudio> cached_tones(const std::string& path, std::uint32_t rate, double seconds,
                                                const std::vector<Tone>& tones) {
  auto audio = std::make_shared<CachedAudio>();
  audio->channels = 2;
  audio->sample_rate = rate;
  const auto frames = static_cast<std::size_t>(seconds * rate);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    double x = 0;
    for (const auto& tone : tones)
      if (t >= tone.from_secs && t < tone.to_secs) {
        const double edge = std::min({(t - tone.from_secs) / kFadeSecs, (tone.to_secs - t) / kFadeSecs, 1.0});
        const double fade = 0.5 - 0.5 * std::cos(std::numbers::pi * edge);
        x += fade * tone.amplitude * std::sin(2 * std::numbers::pi * tone.freq * t);
      }
    const auto sample = static_cast<std::int16_t>(std::lround(x * 32767));
    audio->samples.insert(audio->samples.end(), {sample, sample});
  }
  std::shared_ptr<const CachedAudio> shared = std::move(audio);
  // Put in the cache directly: an analysis would have the copy made at the rates in use already.
  auto cache = AUDIO_CACHE.lock();
  (*cache)->decoded[path] = shared;
  return shared;
}

// Plays the whole file on the sink's output as a session does, to its end; gives the printed
// start position in the file.
double play(const std::string& path, AudioSettings settings = {}) {
  CapturedOutput out(1);
  std::thread(run_playback, PlaybackRequest{nullptr, "audio-out-0", path, "signal", 0.0, std::nullopt,
                                            std::move(settings), STOP_GENERATION.load(), Clock::now()})
      .join();
  const std::string prefix = "PLAY_AUDIO: Session signal, Offset ";
  const auto line = out.text();
  EXPECT_EQ(line.rfind(prefix, 0), 0U) << line;
  return line.rfind(prefix, 0) == 0 ? std::stod(line.substr(prefix.size())) : 0;
}

// Waits until the file's copy at the sink's rate is made.
bool copy_made(const std::shared_ptr<const CachedAudio>& file) {
  for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline; std::this_thread::sleep_for(10ms))
    if (audio_at_rate(file, kSinkRate)) return true;
  return false;
}

std::vector<std::int16_t> heard(MonitorRecorder& recorder) {
  EXPECT_TRUE(recorder.wait_for_silence(100ms, 5s));
  return test_support::without_gaps(recorder.stop(), 2);
}

enum class Path { ConvertedAsItPlays, Copy };
const char* named(Path path) { return path == Path::Copy ? "from the copy" : "converted as it plays"; }

// A 96 kHz file: 0.6 s of a 30 kHz tone at -6 dBFS, then a 1 kHz marker at -20 dBFS. Folded
// back the tone would be heard at 18 kHz; nothing of it may come out, while the marker does.
TEST(PlaybackSignal, NothingAboveTheSinksHalfRateFoldsBackIntoHearing) {
  const auto server = started_server(2);
  ASSERT_NE(server, nullptr);
  const auto file = cached_tones("/signal/ultrasonic-96k", 96000, 0.9, {{30000, 0.5, 0, 0.6}, {1000, 0.1, 0.6, 0.9}});
  for (const Path path : {Path::ConvertedAsItPlays, Path::Copy}) {
    if (path == Path::Copy) {
      ASSERT_TRUE(copy_made(file));
    }
    const auto recorder = recording(*server);
    const double start = play("/signal/ultrasonic-96k");
    ASSERT_LT(start, 0.1) << "the tone's middle was not played";
    // Whole, silence included: cutting gaps out would cut out what is checked.
    ASSERT_TRUE(recorder->wait_for_silence(100ms, 5s));
    const auto recorded = recorder->stop();
    // The marker ends the sound; the tone's steady middle lies 0.4 to 0.1 s before the marker.
    const auto [first, last] = test_support::sounding_span(recorded, 2, 1000);
    ASSERT_GT(last, first + kSinkRate / 5) << named(path) << ": the marker was not heard";
    const auto frame = [&](double secs_before_end) {
      return std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(last) - std::lround(secs_before_end * kSinkRate), 0);
    };
    const auto loudest_of = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
      return std::accumulate(recorded.begin() + 2 * from, recorded.begin() + 2 * to, 0,
                             [](int m, std::int16_t v) { return std::max(m, std::abs(int{v})); });
    };
    EXPECT_NEAR(loudest_of(frame(0.25), frame(0.05)), 3277, 20) << named(path) << ": the marker";
    const int loudest = loudest_of(frame(0.7), frame(0.4));
    // One step of 16 bits is -90.3 dBFS.
    EXPECT_LE(loudest, 1) << named(path) << ": the 30 kHz tone came out at " << 20 * std::log10(loudest / 32768.0)
                          << " dBFS";
  }
}

// A 1 kHz tone at -6 dBFS in a 44.1 kHz file, on a 48 kHz sink: every other component at least
// 90 dB below it, and the tone at its level.
TEST(PlaybackSignal, A44100HzToneComesOutAloneAndAtItsLevel) {
  const auto server = started_server(2);
  ASSERT_NE(server, nullptr);
  const auto file = cached_tones("/signal/tone-44k", 44100, 2, {{1000, 0.5, 0, 2}});
  for (const Path path : {Path::ConvertedAsItPlays, Path::Copy}) {
    if (path == Path::Copy) {
      ASSERT_TRUE(copy_made(file));
    }
    const auto recorder = recording(*server);
    ASSERT_LT(play("/signal/tone-44k"), 0.3);
    const auto recorded = heard(*recorder);
    const auto [first, last] = test_support::sounding_span(recorded, 2);
    // A first cue on a new output may start a little into the file (its set-up time).
    ASSERT_GT(last, first + kSinkRate * 6 / 5) << named(path) << ": too little came out";
    const auto db = test_support::whole_hertz_spectrum_db(recorded, 2, 0, first + kSinkRate / 20, kSinkRate);
    EXPECT_NEAR(db[1000], 20 * std::log10(0.5), 0.05) << named(path);
    const std::size_t worst = test_support::loudest_other_than(db, 1000);
    EXPECT_LT(db[worst], db[1000] - 90) << named(path) << ": a component at " << worst << " Hz";
  }
}

// Stereo files on a mono sink: the mean of both channels after the pan, so a sound all on the
// right, or a cue panned hard right, is heard. Constant levels make the expected value exact.
TEST(PlaybackSignal, OnAMonoSinkEveryChannelIsHeardAfterThePan) {
  const auto server = started_server(1);
  ASSERT_NE(server, nullptr);
  struct Case {
    const char* what;
    std::uint16_t channels;
    std::int16_t left, right;  // the file's constant levels (right unused for a mono file)
    float pan;
  };
  const Case cases[] = {
      {"all on the right", 2, 0, 8000, 0},
      {"both, centred", 2, 8000, 8000, 0},
      {"both, panned hard right", 2, 8000, 8000, 100},
      {"all on the right, panned hard left", 2, 0, 8000, -100},
      {"a mono file ignores the pan", 1, 8000, 0, 100},
  };
  for (const auto& c : cases) {
    const std::string path = std::string("/signal/mono-sink/") + c.what;
    auto audio = std::make_shared<CachedAudio>();
    audio->channels = c.channels;
    audio->sample_rate = kSinkRate;
    for (std::uint32_t i = 0; i < kSinkRate / 4; ++i) {
      audio->samples.push_back(c.left);
      if (c.channels == 2) audio->samples.push_back(c.right);
    }
    {
      auto cache = AUDIO_CACHE.lock();
      (*cache)->decoded[path] = std::move(audio);
    }
    auto recorder = MonitorRecorder::start(*server);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE((*recorder)->wait_for_samples(1, 10s));
    play(path, {.pan = c.pan});
    ASSERT_TRUE((*recorder)->wait_for_silence(100ms, 5s));
    const auto recorded = (*recorder)->stop();
    // The filter's constant-power gains, each channel back to 16 bits, then the mean.
    const float theta = (c.pan + 100) / 200 * 1.5707964F;
    const auto gained = [](std::int16_t v, float gain) { return std::trunc(v / 32768.0F * gain * 32768.0F); };
    const double expected =
        c.channels == 1
            ? c.left
            : (gained(c.left, std::cos(theta) * 1.4142135F) + gained(c.right, std::sin(theta) * 1.4142135F)) / 2;
    const auto loudest = *std::max_element(recorded.begin(), recorded.end());
    EXPECT_NEAR(loudest, expected, 1) << c.what;
  }
}

// A machine whose only interface is not plugged in: the cue fails with the text of a missing device.
TEST(PlaybackSignal, WithoutASinkACueFailsAsForAMissingDevice) {
  const auto server = started_server(2, /*warm=*/false);
  ASSERT_NE(server, nullptr);
  cached_tones("/signal/no-sink", kSinkRate, 0.1, {{1000, 0.5, 0, 0.1}});
  ASSERT_TRUE(server->unload_sink(server->sink_name()).ok());
  CapturedOutput err(2);
  std::thread(run_playback, PlaybackRequest{nullptr,
                                            "audio-out-0",
                                            "/signal/no-sink",
                                            "no-sink",
                                            0.0,
                                            std::nullopt,
                                            {},
                                            STOP_GENERATION.load(),
                                            Clock::now()})
      .join();
  EXPECT_EQ(err.text(), "Audio device not found\n");
}

}  // namespace
}  // namespace pelmoran::audio
