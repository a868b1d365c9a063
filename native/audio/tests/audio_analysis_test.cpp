/*
 * Checks decode_and_analyze, analyze_audio_file and the decoded-audio cache against sound files
 * written in a temporary directory. Most tests analyse through a Fixture that has its own
 * AudioCache and a RecordingWindow, then compare the duration, the waveform points, the progress
 * percentages sent for the analysis id, the cached samples and the exact error texts. The
 * concurrency tests hold a decode inside its first progress event with PausedDecode. Lookups,
 * other files' analyses and cues of the held file then show which of them wait for that decode and
 * which do not.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>

#include "audio/audio_analysis.h"
#include "audio_fixtures.h"

namespace pelmoran::audio {
namespace {

using testing::RecordingWindow;
using testing::TempDir;
using Progress = std::vector<double>;

// 16-bit PCM WAV, the format most tests write.
constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

void write_wav(const std::string& path, int channels, int rate, const std::vector<std::int16_t>& samples) {
  testing::write_sound(path, kWav16, channels, rate, std::span<const std::int16_t>(samples));
}

// 3 s of 44.1 kHz stereo whose 5 ms block k peaks at 10 * k.
std::vector<std::int16_t> three_second_stereo() {
  // 264600 samples are 3 s of 2 channels at 44100 Hz. Blocks of 441 samples (220.5 frames, 5 ms)
  // give 600 blocks, and the one nonzero sample at offset 7 makes block 599 peak at 5990.
  std::vector<std::int16_t> samples(264600, 0);
  for (std::size_t block = 0; block < 600; ++block) samples[block * 441 + 7] = static_cast<std::int16_t>(10 * block);
  return samples;
}

// Each fixture has its own cache, so no entry carries over between tests; the window records every
// event sent.
struct Fixture {
  AudioCache cache;
  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
  Result<AudioAnalysis> analyze(const std::string& id, const std::string& path) {
    return decode_and_analyze(cache, window, id, path);
  }
};

TEST(DecodeAndAnalyze, ThreeSecondsOfStereoGiveTheProgressListAndFiveHundredPoints) {
  TempDir dir;
  write_wav(dir.file("three.wav"), 2, 44100, three_second_stereo());
  Fixture f;
  auto analysis = f.analyze("media-1", dir.file("three.wav"));
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  EXPECT_EQ(analysis->duration_secs, 3.0);
  ASSERT_EQ(analysis->waveform.size(), 500u);
  EXPECT_EQ(analysis->waveform[0], 0.0f);
  EXPECT_EQ(analysis->waveform[4], 50.0f / 32768);  // a double point: blocks 4 and 5
  // The last point holds block 599: 5990 / 32768.
  EXPECT_EQ(analysis->waveform[499], 5990.0f / 32768);
  EXPECT_EQ(f.window->progress("media-1"), (Progress{16, 33, 50, 66, 83, 98, 100}));
  ASSERT_FALSE(f.window->events().empty());
  // Each progress event carries the analysis id and the percentage as a float.
  EXPECT_EQ(f.window->events()[0].payload.dump(), R"({"id":"media-1","progress":16.0})");

  auto cached = get_cached_audio(f.cache, dir.file("three.wav"));
  ASSERT_TRUE(cached.ok()) << cached.error();
  // 16-bit WAV decodes without loss, so the cache holds exactly the samples written.
  EXPECT_EQ((*cached)->samples, three_second_stereo());
  EXPECT_EQ((*cached)->channels, 2);
  EXPECT_EQ((*cached)->sample_rate, 44100u);
}

TEST(DecodeAndAnalyze, MonoAt8kHzChecksEvery4000SamplesInBlocksOf40) {
  TempDir dir;
  // 8000 mono samples at 8 kHz are 1 s, split into 200 blocks of 40 samples.
  std::vector<std::int16_t> samples(8000, 0);
  samples[40] = 16384;  // first sample of block 1
  write_wav(dir.file("mono.wav"), 1, 8000, samples);
  Fixture f;
  auto analysis = f.analyze("m", dir.file("mono.wav"));
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  // Progress is sent at 4000 of the 8000 samples (50), then at 98 and 100.
  EXPECT_EQ(f.window->progress("m"), (Progress{50, 98, 100}));
  EXPECT_EQ(analysis->duration_secs, 1.0);
  // 200 peaks on 500 points: peak 1 covers points 3 and 4 only.
  std::vector<float> expected(500, 0.0f);
  // 16384 / 32768 = 0.5.
  expected[3] = expected[4] = 0.5f;
  EXPECT_EQ(analysis->waveform, expected);
}

TEST(DecodeAndAnalyze, AFileWithNoSamplesIsCachedEmptyWithFiveHundredZeros) {
  TempDir dir;
  write_wav(dir.file("empty.wav"), 2, 44100, {});
  Fixture f;
  auto analysis = f.analyze("e", dir.file("empty.wav"));
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  // An empty file gives zero duration, 500 zero points and only the final progress event.
  EXPECT_EQ(analysis->duration_secs, 0.0);
  EXPECT_EQ(analysis->waveform, std::vector<float>(500, 0.0f));
  EXPECT_EQ(f.window->progress("e"), Progress{100});
  auto cached = get_cached_audio(f.cache, dir.file("empty.wav"));
  ASSERT_TRUE(cached.ok());
  EXPECT_TRUE((*cached)->samples.empty());
  // The channel count is kept even when there are no samples.
  EXPECT_EQ((*cached)->channels, 2);
}

TEST(DecodeAndAnalyze, PointCountFollowsTheLength) {
  struct Case {
    std::size_t samples;
    std::size_t points;
  };
  // 1 kHz mono keeps twenty minutes cheap.
  const Case cases[] = {{200, 500}, {60'000, 6000}, {600'000, 60000}, {1'200'000, 60000}};
  TempDir dir;
  Fixture f;
  for (const auto& c : cases) {
    const std::string path = dir.file(std::to_string(c.samples) + ".wav");
    write_wav(path, 1, 1000, std::vector<std::int16_t>(c.samples, 1000));
    auto analysis = f.analyze("p", path);
    ASSERT_TRUE(analysis.ok()) << analysis.error();
    EXPECT_EQ(analysis->duration_secs, static_cast<double>(c.samples) / 1000) << c.samples;
    EXPECT_EQ(analysis->waveform.size(), c.points) << c.samples;
  }
}

TEST(DecodeAndAnalyze, TheSameSignalInEveryFormatGivesTheSameAnalysisWithinCodecError) {
  // A 440 Hz tone at half scale, 3 s of stereo at 44.1 kHz, written once as WAV for the reference
  // and again in each case's format.
  const auto signal = testing::sine(3 * 44100, 2, 44100, 440, 0.5);
  struct Case {
    const char* name;
    int format;
  };
  const Case cases[] = {{"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                        {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                        {"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}};
  TempDir dir;
  Fixture f;
  testing::write_sound(dir.file("a.wav"), kWav16, 2, 44100, std::span<const float>(signal));
  auto reference = f.analyze("wav", dir.file("a.wav"));
  ASSERT_TRUE(reference.ok()) << reference.error();
  for (const auto& c : cases) {
    testing::write_sound(dir.file(c.name), c.format, 2, 44100, std::span<const float>(signal));
    auto analysis = f.analyze(c.name, dir.file(c.name));
    ASSERT_TRUE(analysis.ok()) << c.name << ": " << analysis.error();
    // Lossy codecs can pad or trim the ends a little, hence the 0.06 s margin.
    EXPECT_NEAR(analysis->duration_secs, 3.0, 0.06) << c.name;
    ASSERT_EQ(analysis->waveform.size(), reference->waveform.size()) << c.name;
    // Points away from the ends, where codecs fade in and out.
    for (std::size_t l = 10; l + 10 < analysis->waveform.size(); ++l)
      ASSERT_NEAR(analysis->waveform[l], reference->waveform[l], 0.03) << c.name << " point " << l;
    EXPECT_EQ(f.window->progress(c.name).back(), 100) << c.name;
  }
}

TEST(DecodeAndAnalyze, ASecondAnalysisOfThePathDecodesNothingAndSendsOnly100) {
  TempDir dir;
  write_wav(dir.file("once.wav"), 2, 44100, three_second_stereo());
  Fixture f;
  auto first = f.analyze("first", dir.file("once.wav"));
  ASSERT_TRUE(first.ok()) << first.error();
  std::filesystem::remove(dir.file("once.wav"));  // a second decode could not even open it
  auto second = f.analyze("second", dir.file("once.wav"));
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(audio_analysis_to_json(*second), audio_analysis_to_json(*first));
  // A cache hit sends only the final progress event.
  EXPECT_EQ(f.window->progress("second"), Progress{100});
}

TEST(DecodeAndAnalyze, TwoTextsForOneFileAreTwoEntries) {
  TempDir dir;
  write_wav(dir.file("one.wav"), 2, 44100, three_second_stereo());
  const std::string plain = dir.file("one.wav");
  // The same file under a second spelling: the cache is keyed by the path text, so the two
  // spellings are different keys.
  const std::string dotted = dir.file("./one.wav");
  Fixture f;
  ASSERT_TRUE(f.analyze("plain", plain).ok());
  EXPECT_EQ(get_cached_audio(f.cache, dotted).error(), "Audio not found in memory cache. Analysis must run first.");
  ASSERT_TRUE(f.analyze("dotted", dotted).ok());
  // Both were decoded: each reported progress while decoding.
  EXPECT_EQ(f.window->progress("plain").size(), 7u);
  EXPECT_EQ(f.window->progress("dotted").size(), 7u);
  auto a = get_cached_audio(f.cache, plain);
  auto b = get_cached_audio(f.cache, dotted);
  ASSERT_TRUE(a.ok() && b.ok());
  // Two separate entries that hold equal samples.
  EXPECT_NE(a->get(), b->get());
  EXPECT_EQ((*a)->samples, (*b)->samples);
}

TEST(DecodeAndAnalyze, FailuresLeaveNoEntryAndSendNoEvent) {
  TempDir dir;
  // AIFF data under a .wav name fails with the same message as plain text does.
  testing::write_text(dir.file("notes.wav"), "RIFF? No: a plain text file.\n");
  const std::vector<std::int16_t> samples(4410, 100);
  testing::write_sound(dir.file("aiff.wav"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 44100,
                       std::span<const std::int16_t>(samples));
  struct Case {
    std::string path;
    const char* error;
  };
  const Case cases[] = {{dir.file("missing.wav"), "No such file or directory (os error 2)"},
                        {dir.file("notes.wav"), "Unrecognized format"},
                        {dir.file("aiff.wav"), "Unrecognized format"}};
  Fixture f;
  for (const auto& c : cases) {
    // Each error text comes back as is, and no cache entry is left behind.
    EXPECT_EQ(f.analyze("x", c.path).error(), c.error) << c.path;
    EXPECT_EQ(get_cached_audio(f.cache, c.path).error(), kAudioNotCached) << c.path;
  }
  // No progress event is sent for a file that fails.
  EXPECT_TRUE(f.window->events().empty());
}

TEST(DecodeAndAnalyze, APoisonedCacheRefusesBothOperationsForGood) {
  TempDir dir;
  write_wav(dir.file("a.wav"), 1, 8000, std::vector<std::int16_t>(8000, 5));
  Fixture f;
  ASSERT_TRUE(f.analyze("before", dir.file("a.wav")).ok());
  // Throwing while the guard is alive poisons the cache's mutex.
  try {
    auto guard = f.cache.lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  // Twice, because the poison stays: a refused call does not clear it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(f.analyze("after", dir.file("a.wav")).error(), "Mutex poisoned");
    EXPECT_EQ(get_cached_audio(f.cache, dir.file("a.wav")).error(), "Mutex poisoned");
  }
  // The refused analysis fails before sending any progress.
  EXPECT_TRUE(f.window->progress("after").empty());
}

TEST(DecodeAndAnalyze, AHeaderClaimingFarMoreSamplesThanTheFileHoldsIsNotBelieved) {
  TempDir dir;
  const std::string path = dir.file("liar.flac");
  const auto signal = testing::sine(44100, 2, 44100, 440, 0.5);
  testing::write_sound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, std::span<const float>(signal));
  {
    // STREAMINFO's 36-bit total sample count (bytes 21 to 25 of the file) set to its maximum:
    // about 69 billion frames, 275 GB of 16-bit samples.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    char bytes[5];
    // The high four bits of byte 21 belong to the STREAMINFO fields before the count and are kept;
    // the low four and the next four bytes are set, so all 36 bits of the count are set.
    file.seekg(21);
    file.read(bytes, 5);
    bytes[0] = static_cast<char>(bytes[0] | 0x0F);
    for (int i = 1; i < 5; ++i) bytes[i] = static_cast<char>(0xFF);
    file.seekp(21);
    file.write(bytes, 5);
  }
  Fixture f;
  auto analysis = f.analyze("liar", path);
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  // The duration comes from the samples actually decoded, 1 s, not from the header.
  EXPECT_EQ(analysis->duration_secs, 1.0);
  EXPECT_EQ(f.window->progress("liar"), Progress{100});  // under 1 % of the claimed count
  auto cached = get_cached_audio(f.cache, path);
  ASSERT_TRUE(cached.ok());
  // 44100 stereo frames are 88200 samples.
  EXPECT_EQ((*cached)->samples.size(), 88200u);
}

TEST(DecodeAndAnalyze, AWindowThatCannotTakeEventsDoesNotStopTheAnalysis) {
  class Broken : public AppHandle {
    // Every emit throws, as it would for a window that is gone.
    void emit_impl(std::string_view, const Json&) override { throw std::runtime_error("window gone"); }
  };
  TempDir dir;
  write_wav(dir.file("a.wav"), 2, 44100, three_second_stereo());
  AudioCache cache;
  auto analysis = decode_and_analyze(cache, std::make_shared<Broken>(), "a", dir.file("a.wav"));
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  // The failed emits left the cache's mutex unpoisoned.
  EXPECT_TRUE(cache.lock().ok());
  // And without a window nothing is sent at all.
  EXPECT_TRUE(decode_and_analyze(cache, nullptr, "b", dir.file("a.wav")).ok());
}

TEST(AnalyzeAudioFile, AnswersDurationThenWaveformWithFloatTexts) {
  TempDir dir;
  std::vector<std::int16_t> samples(8000, 0);
  samples[0] = 9830;  // 0.29998779296875, written as the float it is: 0.2999878
  write_wav(dir.file("a.wav"), 1, 8000, samples);
  auto window = std::make_shared<RecordingWindow>();
  auto answer = analyze_audio_file(window, "a", dir.file("a.wav"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  // 200 peaks over 500 points: points 0 to 2 show the first block's peak and point 3 is already
  // zero.
  EXPECT_TRUE(answer->dump().starts_with(R"({"duration_secs":1.0,"waveform":[0.2999878,0.2999878,0.2999878,0.0,)"))
      << answer->dump().substr(0, 80);
  EXPECT_EQ(window->progress("a"), (Progress{50, 98, 100}));
  // analyze_audio_file fills the process-wide cache, which this lookup without a cache argument
  // reads.
  EXPECT_TRUE(get_cached_audio(dir.file("a.wav")).ok());
  EXPECT_EQ(analyze_audio_file(window, "b", dir.file("missing.wav")).error(), "No such file or directory (os error 2)");
}

TEST(AudioCacheConcurrency, ConcurrentAnalysesDecodeEachPathOnceAndAgree) {
  TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    paths.push_back(dir.file("f" + std::to_string(i) + ".wav"));
    write_wav(paths.back(), 2, 44100, three_second_stereo());
  }
  Fixture f;
  // 12 calls over 4 paths, three per path, all started at once.
  constexpr int kCalls = 12;
  std::vector<std::string> answers(kCalls);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i)
    threads.emplace_back([&, i] {
      auto analysis = f.analyze("call-" + std::to_string(i), paths[i % 4]);
      answers[i] = analysis.ok() ? audio_analysis_to_json(*analysis).dump() : analysis.error();
    });
  for (auto& t : threads) t.join();

  std::map<std::size_t, int> decodes_per_path;
  for (int i = 0; i < kCalls; ++i) {
    const auto progress = f.window->progress("call-" + std::to_string(i));
    // More than one progress event means the call decoded the file; a call that found the entry
    // sends only 100.
    if (progress.size() > 1)
      ++decodes_per_path[i % 4];
    else
      EXPECT_EQ(progress, Progress{100});
    // For i below 4 this compares the answer with itself; every later call of a path must match
    // it.
    EXPECT_EQ(answers[i], answers[i % 4]);
  }
  // Exactly one decode per path, however the calls interleave.
  for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(decodes_per_path[p], 1) << paths[p];
}

// Holds the analysis of `id` inside its first progress event until released.
struct PausedDecode {
  // The emitting thread sets entered once it is held; the test sets release to let it go on.
  std::promise<void> entered;
  std::promise<void> release;
  // Declared after release, because members are built in declaration order and the future is taken
  // from release here.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> paused{false};
  PausedDecode(RecordingWindow& window, std::string id) {
    window.on_emit([this, id = std::move(id)](const Json& payload) {
      // exchange lets only the first matching event block; later events for the id pass through.
      if (payload.at("id") == id && !paused.exchange(true)) {
        entered.set_value();
        // Blocks the decoding thread inside its emit, so the decode stays half done.
        released.wait();
      }
    });
  }
};

TEST(AudioCacheConcurrency, ACueWaitsForItsOwnFilesDecodeOnly) {
  using namespace std::chrono_literals;
  TempDir dir;
  for (const char* name : {"ready.wav", "slow.wav", "other.wav"})
    write_wav(dir.file(name), 2, 44100, three_second_stereo());
  Fixture f;
  ASSERT_TRUE(f.analyze("ready", dir.file("ready.wav")).ok());
  PausedDecode pause(*f.window, "slow");
  std::thread slow([&] { EXPECT_TRUE(f.analyze("slow", dir.file("slow.wav")).ok()); });
  pause.entered.get_future().wait();
  // A stop check that never fires, so these waits end only through the cache.
  const auto never = [] { return false; };

  auto waiting_cue =
      std::async(std::launch::async, [&] { return await_cached_audio(f.cache, dir.file("slow.wav"), never); });
  // All of these finish while the slow decode is held.
  auto others = std::async(std::launch::async, [&] {
    EXPECT_TRUE(get_cached_audio(f.cache, dir.file("ready.wav")).ok());
    EXPECT_TRUE(await_cached_audio(f.cache, dir.file("ready.wav"), never).ok());
    EXPECT_EQ(get_cached_audio(f.cache, dir.file("slow.wav")).error(), kAudioNotCached);
    // A path for which no analysis was asked is answered at once.
    EXPECT_EQ(await_cached_audio(f.cache, dir.file("never-analysed.wav"), never).error(), kAudioNotCached);
    EXPECT_TRUE(f.analyze("other", dir.file("other.wav")).ok());
    EXPECT_TRUE(await_cached_audio(f.cache, dir.file("other.wav"), never).ok());
  });
  const bool finished = others.wait_for(10s) == std::future_status::ready;
  // Checked while the slow decode is still held: the cue must still be waiting.
  const bool cue_waited = waiting_cue.wait_for(100ms) == std::future_status::timeout;
  pause.release.set_value();
  slow.join();
  EXPECT_TRUE(finished) << "a lookup or another file's analysis waited for the decode";
  EXPECT_TRUE(cue_waited) << "the cue of the file being decoded did not wait for it";
  auto waited = waiting_cue.get();
  ASSERT_TRUE(waited.ok()) << waited.error();
  // The released cue gets the same entry that the cache now holds.
  EXPECT_EQ(*waited, *get_cached_audio(f.cache, dir.file("slow.wav")));
}

TEST(AudioCacheConcurrency, ACueWaitsForAnAnalysisAskedForAndGivesUpWhenItFailsOrIsStopped) {
  using namespace std::chrono_literals;
  TempDir dir;
  write_wav(dir.file("good.wav"), 2, 44100, three_second_stereo());
  testing::write_text(dir.file("bad.wav"), "not a sound file");
  struct Case {
    const char* name;
    bool stop;  // else the analysis runs when released
    bool ok;
  };
  // good: the analysis runs and the cue gets the entry; bad: the analysis fails and the cue gives
  // up; stopped: the cue's stop check ends the wait before the analysis is released.
  for (const Case c : {Case{"good.wav", false, true}, Case{"bad.wav", false, false}, Case{"good.wav", true, false}}) {
    SCOPED_TRACE(std::string(c.name) + (c.stop ? ", stopped" : ""));
    Fixture f;
    const std::string path = dir.file(c.name);
    std::promise<void> release;
    // The AnalysisRequest is made when the lambda is built, before the thread starts, so the path
    // is marked as asked for before the cue begins to wait.
    auto queued = std::async(std::launch::async, [&, asked = std::make_unique<AnalysisRequest>(f.cache, path),
                                                  released = release.get_future()]() mutable {
      released.wait();
      if (!c.stop) (void)f.analyze("queued", path);
      // Dropping the request, after a failed analysis or without one, is what lets a cue that is
      // still waiting give up.
      asked.reset();
    });
    std::atomic<bool> stop{false};
    auto cue =
        std::async(std::launch::async, [&] { return await_cached_audio(f.cache, path, [&] { return stop.load(); }); });
    // While the request is held, the cue neither gets the entry nor gives up.
    EXPECT_EQ(cue.wait_for(100ms), std::future_status::timeout) << "the cue did not wait for the queued analysis";
    if (c.stop) {
      stop = true;
      EXPECT_EQ(cue.wait_for(1s), std::future_status::ready) << "a stopped cue waits on";
    }
    release.set_value();
    queued.get();
    auto answer = cue.get();
    EXPECT_EQ(answer.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(answer.error(), kAudioNotCached);
    }
  }
}

TEST(AudioCacheConcurrency, ASecondAnalysisOfThePathWaitsForTheFirstAndUsesItsEntry) {
  using namespace std::chrono_literals;
  TempDir dir;
  write_wav(dir.file("a.wav"), 2, 44100, three_second_stereo());
  Fixture f;
  PausedDecode pause(*f.window, "first");
  std::string first_answer;
  // Its decode is held in its first progress event.
  std::thread first([&] { first_answer = audio_analysis_to_json(*f.analyze("first", dir.file("a.wav"))).dump(); });
  pause.entered.get_future().wait();

  std::atomic<bool> second_done{false};
  std::string second_answer;
  std::thread second([&] {
    second_answer = audio_analysis_to_json(*f.analyze("second", dir.file("a.wav"))).dump();
    second_done = true;
  });
  // Gives the second call 100 ms to finish, which it would do only if it did not wait.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(second_done.load()) << "the second analysis did not wait for the decode of its path";
  pause.release.set_value();
  first.join();
  second.join();
  EXPECT_EQ(second_answer, first_answer);
  EXPECT_EQ(f.window->progress("second"), Progress{100}) << "the second decoded nothing";
}

}  // namespace
}  // namespace pelmoran::audio
