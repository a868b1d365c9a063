#include "audio/playback_sessions.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/audio_cache.h"
#include "audio/dynamic_filter.h"
#include "audio/fft_feed.h"
#include "audio/resampled_audio.h"
#include "audio/session_threads.h"
#include "audio/stop_generation.h"
#include "platform/audio_output/backend.h"
#include "platform/audio_output/player.h"
#include "platform/console/console_output.h"
#include "platform/logging/log.h"

namespace pelmoran::audio {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(10);

double seconds_since(Clock::time_point instant, Clock::time_point now = Clock::now()) {
  return std::chrono::duration<double>(now - instant).count();
}

std::string shortest_fixed(double value) {
  char text[400];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (error != std::errc()) return fmt::format("{}", value);
  return std::string(text, end);
}

constexpr std::string_view kLogTarget = "pelmoran::audio";

// A playback failure: its line on standard error, and the same text in the operator's log.
void report_failure(const std::string& line) {
  console::print_failure_line(line);
  logging::error(kLogTarget, "{}", line);
}

void register_session(const std::string& session_id, const SharedAudioSettings& settings) {
  auto sessions = AUDIO_SESSIONS.lock();
  if (!sessions) return;  // poisoned: the session plays unregistered
  (**sessions)[session_id] = settings;
}

void unregister_session(const std::string& session_id) {
  auto sessions = AUDIO_SESSIONS.lock();
  if (!sessions) return;
  (*sessions)->erase(session_id);
}

// A session waiting for its end. One waiting session at a time polls for all of them, so that
// many playing sessions wake once per poll interval rather than once each.
struct WaitingSession {
  const audio_output::Player& player;
  const PlaybackRequest& request;
  double limit;  // seconds from the call
  bool ended = false;
};

struct EndPoll {
  std::mutex mutex;
  std::condition_variable changed;  // sessions ended
  std::vector<WaitingSession*> waiting;
  bool polling = false;
};

// Never destroyed: detached playback threads wait on it while the process exits.
EndPoll& END_POLL = *new EndPoll();  // NOLINT

// The source has ended, the limit has passed or the generation has moved on.
bool has_ended(const WaitingSession& session, Clock::time_point now) {
  return session.player.unfinished() == 0 || seconds_since(session.request.start_instant, now) > session.limit ||
         STOP_GENERATION.load() != session.request.generation;
}

// Returns once the session has ended; while no other waiting session polls, this one does.
void wait_for_end(audio_output::Player& player, const PlaybackRequest& request) {
  WaitingSession self{
      player, request,
      request.duration_secs ? std::max(*request.duration_secs, 0.0) : std::numeric_limits<double>::max()};
  if (has_ended(self, Clock::now())) return;
  std::unique_lock lock(END_POLL.mutex);
  END_POLL.waiting.push_back(&self);
  while (!self.ended) {
    if (END_POLL.polling) {
      END_POLL.changed.wait(lock);
      continue;
    }
    END_POLL.polling = true;
    while (!self.ended) {
      lock.unlock();
      std::this_thread::sleep_for(kPollInterval);
      lock.lock();
      const auto now = Clock::now();
      const auto ended = std::erase_if(END_POLL.waiting, [now](WaitingSession* session) {
        session->ended = has_ended(*session, now);
        return session->ended;
      });
      // Wakes the ended ones; when this one is among them, another takes the polling over.
      if (ended > 0) END_POLL.changed.notify_all();
    }
    END_POLL.polling = false;
  }
}

}  // namespace

std::string play_audio_start_line(const std::string& session_id, double start, std::optional<double> duration) {
  std::string written_duration = "None";
  if (duration) {
    std::string value = shortest_fixed(*duration);
    if (value.find('.') == std::string::npos && std::isfinite(*duration)) value += ".0";
    written_duration = "Some(" + value + ")";
  }
  return fmt::format("PLAY_AUDIO: Session {}, Offset {}, Duration {}", session_id, shortest_fixed(start),
                     written_duration);
}

std::uint64_t start_sample_index(double start, std::uint32_t rate, std::uint16_t channels) {
  const double frames = std::floor(static_cast<double>(rate) * start);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  if (!(frames > 0)) return 0;  // negative or not a number
  if (frames >= 18446744073709551616.0) return kMax;
  const auto frame = static_cast<std::uint64_t>(frames);
  if (channels != 0 && frame > kMax / channels) return kMax;
  return frame * channels;
}

void run_playback(PlaybackRequest request) {
  // Each set-up step first checks the generation, so "stop_all_audio" also ends sessions that
  // are still being set up.
  const auto stopped = [&request] { return STOP_GENERATION.load() != request.generation; };
  auto& host = audio_output::audio_host();
  if (stopped()) return;
  const auto device = host.find_output(request.device_id);
  if (!device) return report_failure("Audio device not found");

  if (stopped()) return;
  auto output = host.acquire_output(*device);
  if (!output) return report_failure("Failed to open output stream: " + output.error());
  const std::uint32_t output_rate = (*output)->sample_rate();
  if (stopped()) return;
  auto player = audio_output::Player::create(std::move(*output));
  if (!player) return report_failure("Failed to create audio sink: " + player.error());

  if (stopped()) return;
  // A file whose analysis is under way is waited for; the start position absorbs the wait.
  auto audio = await_cached_audio(request.file_path, stopped);
  if (stopped()) return;
  if (!audio) return report_failure("Failed to load audio into cache: " + audio.error());
  const std::shared_ptr<const CachedAudio> file = std::move(*audio);
  if (file->channels == 0 || file->sample_rate == 0)
    return report_failure("Failed to load audio into cache: the cached audio has no channels or a sample rate of 0");
  // The file's copy at the output's rate once there is one; until then the player converts it.
  const auto copy = audio_at_rate(file, output_rate);
  const std::shared_ptr<const CachedAudio> played = copy ? copy : file;

  if (stopped()) return;
  auto settings = std::make_shared<sync::PoisonableRwLock<AudioSettings>>(std::move(request.settings));
  register_session(request.session_id, settings);

  // The filter is built, over the whole file, before the start position is taken: its voice is
  // heard a fixed time after that instant, so the time between the two must stay short. Building
  // it there (fresh buffers to fill), and the start line's lock, took milliseconds on a busy
  // machine in a press of many cues, and those cues sounded that much late.
  const audio_output::SampleBuffer::Samples samples(played, &played->samples);
  auto buffer = audio_output::SampleBuffer::create(played->channels, played->sample_rate, samples);
  auto filter = std::make_unique<DynamicAudioFilter>(std::move(*buffer), settings, request.session_id, request.app);

  const double offset = request.offset_secs ? std::max(*request.offset_secs, 0.0) : 0.0;
  const auto lined_up = Clock::now();  // the instant the start position is taken at, heard a fixed time later
  const double start = std::max(seconds_since(request.start_instant, lined_up) + offset, 0.0);
  // The session reads the cached samples in place from its start index: no copy per press.
  const std::uint64_t start_index = start_sample_index(start, played->sample_rate, played->channels);
  filter->start_at(static_cast<std::size_t>(std::min<std::uint64_t>(start_index, played->samples.size())));
  auto appended = (*player)->append(std::move(filter), lined_up);
  // The start line goes out once the voice is handed over, for the same reason; still first.
  console::print_status_line(play_audio_start_line(request.session_id, start, request.duration_secs));
  if (!appended)
    report_failure("Failed to create audio sink: " + appended.error());
  else
    wait_for_end(**player, request);

  unregister_session(request.session_id);
  // Leaving releases, in reverse order of declaration: the settings and cache references, then
  // the player, whose sound stops at once. The device's output stays open for the next session.
}

namespace {

// The playback thread's top: whatever escapes a session (an allocation that failed, a line that
// could not be written) ends that session's thread alone, never the program.
void playback_thread(PlaybackRequest request) noexcept {
  try {
    run_playback(std::move(request));
  } catch (const std::exception& e) {
    try {
      logging::error(kLogTarget, "a playback session ended on an error: {}", e.what());
    } catch (...) {  // nothing more can be told
    }
  } catch (...) {
    try {
      logging::error(kLogTarget, "a playback session ended on an unknown error");
    } catch (...) {
    }
  }
}

}  // namespace

Result<void> play_audio(AppHandlePtr app, std::string device_id, std::string file_path, std::string session_id,
                        std::optional<double> offset_secs, std::optional<double> duration_secs,
                        AudioSettings settings) {
  PlaybackRequest request{std::move(app), std::move(device_id), std::move(file_path), std::move(session_id),
                          offset_secs,    duration_secs,        std::move(settings),  STOP_GENERATION.load(),
                          Clock::now()};
  // A thread of the session's own, handed over without the cost of starting one.
  auto shared = std::make_shared<PlaybackRequest>(std::move(request));
  SessionThreads::instance().run([shared] { playback_thread(std::move(*shared)); });
  return {};
}

void prepare_playback() {
  SessionThreads::instance().run([] {
    try {
      const fft::ForwardFft plan(SpectrumFeed::kSize);
    } catch (const std::exception& e) {  // the first session makes it instead
      logging::warn(kLogTarget, "the spectrum's transform could not be prepared: {}", e.what());
    }
  });
}

Result<void> update_audio_settings(std::string session_id, AudioSettings settings) {
  auto sessions = AUDIO_SESSIONS.lock();
  if (!sessions) return {};
  const auto entry = (*sessions)->find(session_id);
  if (entry == (*sessions)->end()) return {};
  if (auto writer = entry->second->write()) **writer = std::move(settings);
  return {};
}

}  // namespace pelmoran::audio
