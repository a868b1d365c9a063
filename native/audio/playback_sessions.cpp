#include "audio/playback_sessions.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <thread>

#include "audio/audio_cache.h"
#include "audio/dynamic_filter.h"
#include "audio/stop_generation.h"
#include "platform/audio_output/device_list.h"
#include "platform/audio_output/output_stream.h"
#include "platform/audio_output/player.h"

namespace pelmoran::audio {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(10);

double seconds_since(Clock::time_point instant) {
  return std::chrono::duration<double>(Clock::now() - instant).count();
}

std::string shortest_fixed(double value) {
  char text[400];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (error != std::errc()) return fmt::format("{}", value);
  return std::string(text, end);
}

void print_failure(const std::string& line) { fmt::print(stderr, "{}\n", line); }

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

// Plays until the source ends, the limit passes or the generation moves on.
void wait_for_end(audio_output::Player& player, const PlaybackRequest& request) {
  const double limit = request.duration_secs ? std::max(*request.duration_secs, 0.0)
                                             : std::numeric_limits<double>::max();
  for (;;) {
    if (player.unfinished() == 0) return;
    if (seconds_since(request.start_instant) > limit) return;
    if (STOP_GENERATION.load() != request.generation) return;
    std::this_thread::sleep_for(kPollInterval);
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
  auto devices = audio_output::list_audio_devices();
  const auto device = devices ? audio_output::find_output_device(*devices, request.device_id) : std::nullopt;
  if (!device) return print_failure("Audio device not found");

  auto stream = audio_output::OutputStream::open(*device);
  if (!stream) return print_failure("Failed to open output stream: " + stream.error());
  auto player = audio_output::Player::create(**stream);
  if (!player) return print_failure("Failed to create audio sink: " + player.error());

  auto audio = get_cached_audio(request.file_path);
  if (!audio) return print_failure("Failed to load audio into cache: " + audio.error());
  const CachedAudio& file = **audio;
  if (file.channels == 0 || file.sample_rate == 0)
    return print_failure("Failed to load audio into cache: the cached audio has no channels or a sample rate of 0");

  auto settings = std::make_shared<sync::PoisonableRwLock<AudioSettings>>(std::move(request.settings));
  register_session(request.session_id, settings);

  const double offset = request.offset_secs ? std::max(*request.offset_secs, 0.0) : 0.0;
  const double start = std::max(seconds_since(request.start_instant) + offset, 0.0);
  fmt::print(stdout, "{}\n", play_audio_start_line(request.session_id, start, request.duration_secs));
  std::fflush(stdout);

  const std::uint64_t start_index = start_sample_index(start, file.sample_rate, file.channels);
  std::vector<std::int16_t> samples;
  if (start_index < file.samples.size())
    samples.assign(file.samples.begin() + static_cast<std::ptrdiff_t>(start_index), file.samples.end());
  auto buffer = audio_output::SampleBuffer::create(file.channels, file.sample_rate, std::move(samples));
  auto filter = std::make_unique<DynamicAudioFilter>(std::move(*buffer), settings, request.session_id, request.app);
  if (auto appended = (*player)->append(std::move(filter)); !appended)
    print_failure("Failed to create audio sink: " + appended.error());
  else
    wait_for_end(**player, request);

  unregister_session(request.session_id);
  // Leaving releases, in reverse order of declaration: the settings and cache references, the
  // player (its sound stops at once), then the stream and its device.
}

Result<void> play_audio(AppHandlePtr app, std::string device_id, std::string file_path, std::string session_id,
                        std::optional<double> offset_secs, std::optional<double> duration_secs,
                        AudioSettings settings) {
  PlaybackRequest request{std::move(app), std::move(device_id), std::move(file_path), std::move(session_id),
                          offset_secs, duration_secs, std::move(settings), STOP_GENERATION.load(), Clock::now()};
  try {
    std::thread(run_playback, std::move(request)).detach();
  } catch (const std::system_error& e) {
    // The page is never told of playback failures; this one goes where the others go.
    print_failure(fmt::format("Failed to start playback thread: {}", e.what()));
  }
  return {};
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
