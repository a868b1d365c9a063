#include "platform/audio_output/pulse/pulse_stream.h"

#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/audio_output/denormals.h"
#include "platform/audio_output/pulse/placement.h"

namespace pelmoran::audio_output {
namespace {

constexpr const char* kStreamName = "Pelmoran Play";
constexpr int kLoopPriority = 4;  // SCHED_RR, just below PulseAudio's own (5 by default)

// Real-time scheduling where the system grants it (it does for root), so the loop thread does
// not starve behind ordinary work. A refusal leaves the thread as it was.
void prepare_audio_thread() {
  static thread_local bool prepared = false;
  if (prepared) return;
  prepared = true;
  flush_denormals_on_this_thread();
  sched_param parameter{};
  parameter.sched_priority = kLoopPriority;
  (void)pthread_setschedparam(pthread_self(), SCHED_RR, &parameter);
}

std::uint32_t bytes_of(unsigned frames, std::size_t frame_bytes) {
  return static_cast<std::uint32_t>(frames * frame_bytes);
}

}  // namespace

PulseStream::PulseStream(unsigned channels, unsigned sample_rate, StreamRenderer& renderer)
    : OutputStream(channels, sample_rate),
      connection_(PulseConnection::instance()),
      renderer_(renderer),
      frame_bytes_(std::size_t{channels} * sizeof(std::int16_t)),
      rewritten_(std::size_t{kRewriteFrames} * channels) {}

Result<std::unique_ptr<OutputStream>> PulseStream::open(const AudioDeviceInfo& device, unsigned channels,
                                                        unsigned sample_rate, StreamRenderer& renderer) {
  if (channels == 0 || channels > PA_CHANNELS_MAX) return make_error("the output device has no usable channels");
  auto context = PulseConnection::instance().connect();
  if (!context) return std::move(context).take_error();
  // Only the sink the device names: a nameless device is never played on the server's default.
  if (!device.name) return make_error("the output device has no name");
  auto sink = PulseConnection::instance().find_sink(device.host_output);
  if (!sink) return std::move(sink).take_error();
  if (!*sink) return make_error("the output device is no longer available");
  std::unique_ptr<PulseStream> stream(new PulseStream(channels, sample_rate, renderer));
  if (auto connected = stream->connect(*context, **sink); !connected) return std::move(connected).take_error();
  return std::unique_ptr<OutputStream>(std::move(stream));
}

Result<void> PulseStream::connect(pa_context* context, const PulseSink& sink) {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) return make_error("the output stream could not be opened");
  MainLoopLock lock(connection_.loop());
  const pa_sample_spec spec{PA_SAMPLE_S16LE, sample_rate(), static_cast<std::uint8_t>(channels())};
  pa_channel_map map{};
  if (sink.channel_map.channels == channels())
    map = sink.channel_map;
  else
    pa_channel_map_init_extend(&map, channels(), PA_CHANNEL_MAP_DEFAULT);
  stream_ = pa_stream_new(context, kStreamName, &spec, &map);
  if (stream_ == nullptr) return make_error(pulse_error_text(context));
  pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
  pa_stream_set_write_callback(stream_, &PulseStream::on_write, this);
  // Without latency adjustment the server sets the sink's latency to the queue less two requests.
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = bytes_of(kQueuedFrames, frame_bytes_);
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = bytes_of(kRequestFrames, frame_bytes_);
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  // Never moved: when its sink goes away the stream fails and its voices end, rather than the
  // server carrying it on to another sink for the rest of the show.
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_NOT_MONOTONIC | PA_STREAM_START_UNMUTED | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_playback(stream_, sink.name.c_str(), &attributes, flags, nullptr, nullptr) < 0)
    return make_error(pulse_error_text(context));
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) return make_error(pulse_error_text(context));
    connection_.wait();
  }
  if (auto settled = settle(); !settled) return settled;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection_.loop());
  wake_event_ = api->io_new(api, wake_fd_, PA_IO_EVENT_INPUT, &PulseStream::on_wake, this);
  return {};
}

Result<void> PulseStream::settle() {
  // A new stream's first frames are not played where its timing says (the server drops some and
  // the sink's latency changes as the stream joins): voices are placed only once it has played
  // a whole queue, so the first cue on a device lands as exactly as every later one.
  const auto deadline = Clock::now() + kSettleLimit;
  const std::uint64_t settled_at = bytes_of(kQueuedFrames + kSettleFrames, frame_bytes_);
  for (;;) {
    struct Ask {
      PulseConnection* connection;
      bool answered = false;
      Clock::time_point answered_at;
    } ask{&connection_, false, {}};
    timing_asked_ = Clock::now();
    pa_operation* operation = pa_stream_update_timing_info(
        stream_,
        [](pa_stream*, int, void* data) {
          auto* into = static_cast<Ask*>(data);
          into->answered = true;
          into->answered_at = Clock::now();
          into->connection->signal();
        },
        &ask);
    if (operation == nullptr) return make_error(pulse_error_text(pa_stream_get_context(stream_)));
    while (!ask.answered && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) connection_.wait();
    pa_operation_unref(operation);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
      return make_error(pulse_error_text(pa_stream_get_context(stream_)));
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing != nullptr && timing->read_index_corrupt == 0 && timing->playing != 0 &&
        timing->read_index >= static_cast<std::int64_t>(settled_at)) {
      // The settled answer places the first voices: asked for on their wake instead, its round
      // trip through a busy server made the first cue on a device land up to 4 ms late.
      if (ask.answered) (void)keep_timing(ask.answered_at);
      return {};
    }
    if (Clock::now() > deadline) return {};  // a slow server: placement still works, less exactly
    MainLoopUnlock unlocked(connection_.loop());
    std::this_thread::sleep_for(kSettlePoll);
  }
}

PulseStream::~PulseStream() {
  {
    // Once the lock is ours and the callbacks are gone, the loop no longer calls the renderer.
    MainLoopLock lock(connection_.loop());
    if (wake_event_ != nullptr) pa_threaded_mainloop_get_api(connection_.loop())->io_free(wake_event_);
    if (stream_ != nullptr) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
  }
  if (wake_fd_ >= 0) close(wake_fd_);
}

void PulseStream::wake() noexcept {
  const std::uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);  // a full counter already wakes the loop
}

void PulseStream::on_state(pa_stream* stream, void* self) {
  auto* me = static_cast<PulseStream*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) me->failed_.store(true);
  me->connection_.signal();
}

void PulseStream::on_write(pa_stream* stream, std::size_t bytes, void* self) {
  prepare_audio_thread();
  auto* me = static_cast<PulseStream*>(self);
  while (bytes >= me->frame_bytes_) {
    void* data = nullptr;
    std::size_t length = bytes;
    if (pa_stream_begin_write(stream, &data, &length) < 0 || data == nullptr) return;
    length -= length % me->frame_bytes_;
    if (length == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    me->renderer_.render(static_cast<std::int16_t*>(data), static_cast<unsigned>(length / me->frame_bytes_));
    if (pa_stream_write(stream, data, length, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    bytes -= length;
  }
  if (!me->timing_pending_ && !me->timing_younger_than(kTimingRefresh, Clock::now())) me->ask_timing();
}

void PulseStream::on_wake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
  prepare_audio_thread();
  std::uint64_t count = 0;
  (void)!read(fd, &count, sizeof count);
  auto* me = static_cast<PulseStream*>(self);
  if (!me->renderer_.has_changes()) return;
  if (me->timing_younger_than(kTimingUsable, Clock::now()))
    me->place_waiting_voices();
  else if (!me->timing_pending_)
    me->ask_timing();
}

void PulseStream::ask_timing() {
  // Where the device plays now; waiting voices are started or cut from there once it answers.
  pa_operation* operation = pa_stream_update_timing_info(stream_, &PulseStream::on_timing, this);
  if (operation == nullptr) {
    timing_.reset();
    if (renderer_.has_changes()) place_at_write_position();
    return;
  }
  pa_operation_unref(operation);
  timing_asked_ = Clock::now();
  timing_pending_ = true;
}

void PulseStream::on_timing(pa_stream*, int success, void* self) {
  auto* me = static_cast<PulseStream*>(self);
  me->timing_pending_ = false;
  if (success == 0 || !me->keep_timing(Clock::now())) {
    me->timing_.reset();
    if (!me->renderer_.has_changes()) return;
    // A voice must never wait for good: after a few failed answers it starts where the queue ends.
    if (++me->timing_failures_ < kTimingTries) return me->ask_timing();
    return me->place_at_write_position();
  }
  me->timing_failures_ = 0;
  if (me->renderer_.has_changes()) me->place_waiting_voices();
}

bool PulseStream::keep_timing(Clock::time_point answered_at) {
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  if (timing == nullptr || timing->read_index_corrupt != 0 || timing->read_index < 0) return false;
  // The server measured halfway through the round trip.
  timing_ = MeasuredTiming{{static_cast<std::uint64_t>(timing->read_index) / frame_bytes_, timing->sink_usec,
                            timing->configured_sink_usec, 0},
                           timing_asked_ + (answered_at - timing_asked_) / 2};
  return true;
}

bool PulseStream::timing_younger_than(Clock::duration age, Clock::time_point now) const {
  return timing_ && now - timing_->measured < age;
}

void PulseStream::place_at_write_position() {
  timing_failures_ = 0;
  (void)renderer_.rewrite(renderer_.rendered(), nullptr, rewritten_.data(), kRewriteFrames);
}

void PulseStream::place_waiting_voices() {
  // Placed from now, rather than from when the voices were started: a loop thread woken late
  // must not place them where the server has read already.
  const Clock::time_point now = Clock::now();
  ServerTiming server = timing_->server;
  server.since_measured_sec = std::chrono::duration<double>(now - timing_->measured).count();
  const std::uint64_t from = placement_frame(server, sample_rate(), kPlacementMarginUs);
  const FrameClock clock{static_cast<std::uint64_t>(std::max(0.0, std::round(playing_frame(server, sample_rate())))),
                         now, static_cast<double>(sample_rate())};
  const unsigned frames = renderer_.rewrite(from, &clock, rewritten_.data(), kRewriteFrames);
  if (frames == 0) return;
  const std::uint64_t first = renderer_.rendered() - frames;
  (void)pa_stream_write(stream_, rewritten_.data(), frames * frame_bytes_, nullptr,
                        static_cast<std::int64_t>(first * frame_bytes_), PA_SEEK_ABSOLUTE);
}

}  // namespace pelmoran::audio_output
