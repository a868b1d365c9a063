// Players on the warm output of a real sound server: a private PulseAudio with a null sink,
// recorded at its monitor.
#include "platform/audio_output/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

#include "platform/audio_output/backend.h"
#include "test_support/pulse_server.h"
#include "test_support/signal_match.h"
#include "test_support/vector_source.h"

namespace pelmoran::audio_output {
namespace {

using namespace std::chrono_literals;
using test_support::MonitorRecorder;
using test_support::PulseServer;
using test_support::VectorSource;

class PlayerOnNullSink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = PulseServer::start();
    ASSERT_TRUE(started.ok()) << started.error();
    server_ = std::move(*started).release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    auto recorder = MonitorRecorder::start(*server_);
    ASSERT_TRUE(recorder.ok()) << recorder.error();
    recorder_ = std::move(*recorder);
    ASSERT_TRUE(recorder_->wait_for_samples(2, 10s));
    auto device = audio_host().find_output("audio-out-0");
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->name, "Null Output");
    auto output = audio_host().acquire_output(*device);
    ASSERT_TRUE(output.ok()) << output.error();
    output_ = std::move(*output);
  }

  static std::vector<std::int16_t> noise(std::size_t count) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> dist(-30000, 30000);
    std::vector<std::int16_t> out(count);
    for (auto& s : out) s = static_cast<std::int16_t>(dist(rng));
    return out;
  }

  static bool wait_until_finished(Player& player, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (player.unfinished() != 0)
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      else
        std::this_thread::sleep_for(5ms);
    return true;
  }

  static inline PulseServer* server_ = nullptr;
  std::shared_ptr<DeviceOutput> output_;
  std::unique_ptr<MonitorRecorder> recorder_;
};

TEST_F(PlayerOnNullSink, PlaysItsSourceBitForBitAndSharesTheOutput) {
  ASSERT_EQ(output_->channels(), 2U);
  ASSERT_EQ(output_->sample_rate(), 48000U);
  auto again = audio_host().acquire_output(*audio_host().find_output("audio-out-0"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->get(), output_.get()) << "a second acquire opened another stream";
  auto player = Player::create(output_);
  ASSERT_TRUE(player.ok()) << player.error();
  const auto sound = noise(2 * 9600);  // 200 ms
  ASSERT_TRUE((*player)->append(std::make_unique<VectorSource>(2, 48000, sound)).ok());
  EXPECT_EQ((*player)->unfinished(), 1U);
  EXPECT_FALSE((*player)->append(std::make_unique<VectorSource>(2, 48000, sound)).ok()) << "one source per player";
  ASSERT_TRUE(wait_until_finished(**player, 3s));
  ASSERT_TRUE(recorder_->wait_for_silence(100ms, 5s));
  const auto recording = test_support::without_gaps(recorder_->stop(), 2);
  // Past the head, which a new stream's server may drop.
  const std::vector<std::int16_t> tail(sound.begin() + 2000, sound.end());
  auto at = test_support::find_frames(recording, tail, 2, 0, tail.size() / 2);
  ASSERT_TRUE(at.has_value()) << "the source came out changed";
}

TEST_F(PlayerOnNullSink, FitsA44100HzMonoSourceToTheStreamAtTheRightPitch) {
  auto player = Player::create(output_);
  ASSERT_TRUE(player.ok());
  constexpr double kFreq = 441;
  std::vector<std::int16_t> tone;
  for (int i = 0; i < 44100 / 2; ++i)
    tone.push_back(static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * kFreq * i / 44100))));
  ASSERT_TRUE((*player)->append(std::make_unique<VectorSource>(1, 44100, tone)).ok());
  ASSERT_TRUE(wait_until_finished(**player, 3s));
  ASSERT_TRUE(recorder_->wait_for_silence(100ms, 5s));
  const auto recording = test_support::without_gaps(recorder_->stop(), 2);
  const auto [first, last] = test_support::sounding_span(recording, 2, 100);
  ASSERT_GT(last, first);
  // Half a second at 48 kHz; unconverted it would be 22050 frames (a starved server may drop a
  // few hundred).
  EXPECT_NEAR(static_cast<double>(last - first), 24000, 1000) << "half a second at 48 kHz";
  // Count rising zero crossings on the left channel: 441 Hz over the span.
  int crossings = 0;
  for (std::size_t f = first + 1; f < last; ++f)
    if (recording[(f - 1) * 2] < 0 && recording[f * 2] >= 0) ++crossings;
  EXPECT_NEAR(crossings / (static_cast<double>(last - first) / 48000), kFreq, 5);
  for (std::size_t f = first; f < last; ++f) ASSERT_EQ(recording[f * 2], recording[f * 2 + 1]) << "mono on both";
}

TEST_F(PlayerOnNullSink, ReleasingThePlayerCutsTheSoundAtOnce) {
  auto player = Player::create(output_);
  ASSERT_TRUE(player.ok());
  const auto long_noise = noise(2 * 48000 * 5);
  const auto appended = std::chrono::steady_clock::now();
  ASSERT_TRUE((*player)->append(std::make_unique<VectorSource>(2, 48000, long_noise)).ok());
  std::this_thread::sleep_for(300ms);
  player->reset();
  const auto played_for = std::chrono::steady_clock::now() - appended;
  ASSERT_TRUE(recorder_->wait_for_silence(100ms, 5s));
  const auto recording = test_support::without_gaps(recorder_->stop(), 2);
  const auto [first, last] = test_support::sounding_span(recording, 2);
  const double heard_ms = static_cast<double>(last - first) / 48.0;
  const double wall_ms = std::chrono::duration<double, std::milli>(played_for).count();
  EXPECT_GT(heard_ms, 200);
  EXPECT_LT(heard_ms, wall_ms + 25) << "buffered sound was played out instead of dropped";
}

// A warm output holds tens of milliseconds of queued sound: a voice started or released while it
// plays must still be heard to start and stop as far apart as the calls were, not after the queue.
TEST_F(PlayerOnNullSink, StartsAndCutsLandAsFarApartAsTheCallsInsideTheQueuedSound) {
  using Clock = std::chrono::steady_clock;
  auto bed = Player::create(output_);
  auto voice = Player::create(output_);
  ASSERT_TRUE(bed.ok() && voice.ok());
  // The sounds are made before the calls are timed: filling fresh memory took up to 8 ms on a
  // busy machine, and the call would have been timed before it was made.
  auto bed_sound = std::make_unique<VectorSource>(2, 48000, std::vector<std::int16_t>(2 * 48000, 1000));
  auto voice_sound = std::make_unique<VectorSource>(2, 48000, std::vector<std::int16_t>(2 * 48000, 2000));
  const auto bed_started = Clock::now();
  ASSERT_TRUE((*bed)->append(std::move(bed_sound), bed_started).ok());
  std::this_thread::sleep_for(300ms);
  const auto voice_started = Clock::now();
  ASSERT_TRUE((*voice)->append(std::move(voice_sound), voice_started).ok());
  std::this_thread::sleep_for(200ms);
  const auto voice_cut = Clock::now();
  voice->reset();
  ASSERT_TRUE(wait_until_finished(**bed, 3s));
  ASSERT_TRUE(recorder_->wait_for_silence(100ms, 5s));
  const auto recording = test_support::without_gaps(recorder_->stop(), 2);
  const auto first_at = [&](std::size_t from, auto level) {
    for (std::size_t f = from; f < recording.size() / 2; ++f)
      if (level(recording[f * 2])) return f;
    return recording.size() / 2;
  };
  const std::size_t bed_at = first_at(0, [](std::int16_t v) { return v == 1000; });
  const std::size_t voice_at = first_at(bed_at, [](std::int16_t v) { return v == 3000; });
  const std::size_t cut_at = first_at(voice_at, [](std::int16_t v) { return v == 1000; });
  ASSERT_LT(cut_at, recording.size() / 2) << "the voice was not heard over the bed, or not cut";
  const auto ms = [](auto span) { return std::chrono::duration<double, std::milli>(span).count(); };
  // Within a few milliseconds: the placement, not the queue of several tens of milliseconds.
  EXPECT_NEAR(static_cast<double>(voice_at - bed_at) / 48.0, ms(voice_started - bed_started), 4.0);
  EXPECT_NEAR(static_cast<double>(cut_at - voice_at) / 48.0, ms(voice_cut - voice_started), 4.0);
}

// Voices started at once, from several threads as cues of one press are, must all be heard
// together: none may be taken up by an ordinary render and sound a whole queue later.
TEST_F(PlayerOnNullSink, ABurstOfCuesIsHeardTogether) {
  constexpr int kBursts = 5;
  constexpr int kVoices = 100;
  constexpr int kThreads = 8;
  constexpr std::int16_t kLevel = 100;
  std::vector<double> call_spans_ms;  // from the first call of a burst to the end of its last
  for (int burst = 0; burst < kBursts; ++burst) {
    std::vector<std::unique_ptr<Player>> players(kVoices);
    for (auto& player : players) {
      auto made = Player::create(output_);
      ASSERT_TRUE(made.ok()) << made.error();
      player = std::move(*made);
    }
    const std::vector<std::int16_t> sound(2 * 9600, kLevel);  // 200 ms
    const auto calls_began = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = t; i < kVoices; i += kThreads)
          EXPECT_TRUE(players[i]->append(std::make_unique<VectorSource>(2, 48000, sound)).ok());
      });
    for (auto& thread : threads) thread.join();
    call_spans_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - calls_began).count());
    for (auto& player : players) ASSERT_TRUE(wait_until_finished(*player, 3s));
    players.clear();
    ASSERT_TRUE(recorder_->wait_for_silence(50ms, 5s));
  }
  const auto recording = recorder_->stop();
  int bursts_heard = 0;
  for (std::size_t f = 0; f < recording.size() / 2; ++f) {
    if (recording[f * 2] == 0) continue;
    // A burst: from its first sound to the frame where every voice sounds.
    std::size_t full = f;
    while (full < recording.size() / 2 && recording[full * 2] != kLevel * kVoices) ++full;
    ASSERT_LT(full, recording.size() / 2) << "burst " << bursts_heard << ": not every voice was heard at once";
    ASSERT_LT(bursts_heard, kBursts) << "more bursts heard than played";
    // Each voice the same short time after its call: the burst spreads no more than its calls did.
    EXPECT_LT(static_cast<double>(full - f) / 48.0, call_spans_ms[bursts_heard] + 4.0)
        << "burst " << bursts_heard << ": a voice came late";
    ++bursts_heard;
    while (f < recording.size() / 2 && recording[f * 2] != 0) ++f;
  }
  EXPECT_EQ(bursts_heard, kBursts);
}

// A device's output never moves to another sink: when its sink goes away, its voices end; once
// the sink is back, the next cue plays on it again, and nothing reaches the other sink.
TEST(WarmOutput, StaysWithItsSinkWhenTheSinkGoesAwayAndComesBack) {
  auto started = PulseServer::start();
  ASSERT_TRUE(started.ok()) << started.error();
  auto& server = **started;
  ASSERT_TRUE(server.load_null_sink("pelmoran_other", "Other").ok());
  const auto id_of = [](const char* name) -> std::optional<std::string> {
    auto listed = audio_host().rescan();
    if (!listed) return std::nullopt;
    for (const auto& numbered : numbered_outputs(*listed))
      if (numbered.device.name == name) return output_device_id(numbered.number);
    return std::nullopt;
  };
  const auto own_id = id_of("Null Output");
  ASSERT_TRUE(own_id.has_value());
  auto first = audio_host().acquire_output(*audio_host().find_output(*own_id));
  ASSERT_TRUE(first.ok()) << first.error();
  auto playing = Player::create(*first);
  ASSERT_TRUE(playing.ok());
  ASSERT_TRUE(
      (*playing)->append(std::make_unique<VectorSource>(2, 48000, std::vector<std::int16_t>(2 * 48000 * 5, 700))).ok());
  std::this_thread::sleep_for(100ms);

  auto other = MonitorRecorder::start(server, "pelmoran_other");
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE((*other)->wait_for_samples(2, 10s));
  ASSERT_TRUE(server.unload_sink(server.sink_name()).ok());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((*playing)->unfinished() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ((*playing)->unfinished(), 0U) << "the voice went on after its sink was gone";
  playing->reset();

  ASSERT_TRUE(server.load_null_sink(server.sink_name()).ok());
  const auto id_now = id_of("Null Output");
  ASSERT_TRUE(id_now.has_value()) << "the sink did not come back";
  auto own = MonitorRecorder::start(server);
  ASSERT_TRUE(own.ok());
  ASSERT_TRUE((*own)->wait_for_samples(2, 10s));
  auto again = audio_host().acquire_output(*audio_host().find_output(*id_now));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_NE(again->get(), first->get()) << "the failed output was used again";
  auto player = Player::create(*again);
  ASSERT_TRUE(player.ok());
  ASSERT_TRUE(
      (*player)->append(std::make_unique<VectorSource>(2, 48000, std::vector<std::int16_t>(2 * 9600, 500))).ok());
  while ((*player)->unfinished() != 0) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE((*own)->wait_for_silence(100ms, 5s));
  const auto heard = (*own)->stop();
  EXPECT_NE(std::find(heard.begin(), heard.end(), 500), heard.end()) << "the cue was not heard on its own sink";
  std::this_thread::sleep_for(100ms);
  const auto elsewhere = (*other)->stop();
  EXPECT_TRUE(std::all_of(elsewhere.begin(), elsewhere.end(), [](std::int16_t v) { return v == 0; }))
      << "sound reached the other sink";
}

// The output stays open while the program runs; when the sound server goes away, the next player
// gets a newly opened output on the server that is there now, and ids are those of its devices:
// the list kept from the server before is not used again.
TEST(WarmOutput, IsOpenedAgainAfterTheSoundServerFailed) {
  std::shared_ptr<DeviceOutput> first;
  {
    auto server = PulseServer::start();
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_TRUE((*server)->load_null_sink("pelmoran_other", "Other").ok());
    auto listed = audio_host().rescan();
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(numbered_outputs(*listed).size(), 2U);
    auto output = audio_host().acquire_output(*audio_host().find_output("audio-out-0"));
    ASSERT_TRUE(output.ok()) << output.error();
    first = *output;
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(first->failed());
  }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!first->failed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(first->failed()) << "the loss of the server went unnoticed";

  auto server = PulseServer::start();
  ASSERT_TRUE(server.ok()) << server.error();
  auto recorder = MonitorRecorder::start(**server);
  ASSERT_TRUE(recorder.ok());
  ASSERT_TRUE((*recorder)->wait_for_samples(2, 10s));
  EXPECT_FALSE(audio_host().find_output("audio-out-1").has_value()) << "a device of the server before was used";
  auto output = audio_host().acquire_output(*audio_host().find_output("audio-out-0"));
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_NE(output->get(), first.get());
  auto player = Player::create(*output);
  ASSERT_TRUE(player.ok());
  ASSERT_TRUE((*player)->append(std::make_unique<VectorSource>(2, 48000, std::vector<std::int16_t>(9600, 500))).ok());
  while ((*player)->unfinished() != 0) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE((*recorder)->wait_for_silence(100ms, 5s));
  const auto recording = (*recorder)->stop();
  EXPECT_NE(std::find(recording.begin(), recording.end(), 500), recording.end()) << "nothing played on the new server";
}

}  // namespace
}  // namespace pelmoran::audio_output
