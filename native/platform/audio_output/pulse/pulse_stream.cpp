#include "platform/audio_output/pulse/pulse_stream.h"

#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/audio_output/denormals.h"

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

Result<std::unique_ptr<OutputStream>> PulseStream::open(const AudioDeviceInfo& device, unsigned occurrence,
                                                        unsigned channels, unsigned sample_rate,
                                                        StreamRenderer& renderer) {
  if (channels == 0 || channels > PA_CHANNELS_MAX) return make_error("the output device has no usable channels");
  auto context = PulseConnection::instance().connect();
  if (!context) return std::move(context).take_error();
  std::optional<PulseSink> sink;
  if (device.name) {
    auto found = PulseConnection::instance().find_sink(*device.name, occurrence);
    if (!found) return std::move(found).take_error();
    if (!*found) return make_error("the output device is no longer available");
    sink = std::move(*found);
  }
  std::unique_ptr<PulseStream> stream(new PulseStream(channels, sample_rate, renderer));
  if (auto connected = stream->connect(*context, sink ? &*sink : nullptr); !connected)
    return std::move(connected).take_error();
  return std::unique_ptr<OutputStream>(std::move(stream));
}

Result<void> PulseStream::connect(pa_context* context, const PulseSink* sink) {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) return make_error("the output stream could not be opened");
  MainLoopLock lock(connection_.loop());
  const pa_sample_spec spec{PA_SAMPLE_S16LE, sample_rate(), static_cast<std::uint8_t>(channels())};
  pa_channel_map map{};
  if (sink != nullptr && sink->channel_map.channels == channels())
    map = sink->channel_map;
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
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_NOT_MONOTONIC | PA_STREAM_START_UNMUTED);
  if (pa_stream_connect_playback(stream_, sink != nullptr ? sink->name.c_str() : nullptr, &attributes, flags,
                                 nullptr, nullptr) < 0)
    return make_error(pulse_error_text(context));
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) return make_error(pulse_error_text(context));
    connection_.wait();
  }
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection_.loop());
  wake_event_ = api->io_new(api, wake_fd_, PA_IO_EVENT_INPUT, &PulseStream::on_wake, this);
  return {};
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
}

void PulseStream::on_wake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
  prepare_audio_thread();
  std::uint64_t count = 0;
  (void)!read(fd, &count, sizeof count);
  auto* me = static_cast<PulseStream*>(self);
  if (me->timing_pending_ || !me->renderer_.has_changes()) return;
  // Where the device plays now; the voices are started or cut from there once the server answers.
  // Until then ordinary renders hold the changes, so they do not happen behind the queue instead.
  pa_operation* operation = pa_stream_update_timing_info(me->stream_, &PulseStream::on_timing, me);
  if (operation == nullptr) return;
  pa_operation_unref(operation);
  me->timing_asked_ = Clock::now();
  me->timing_pending_ = true;
  me->renderer_.hold_changes(true);
}

void PulseStream::on_timing(pa_stream*, int success, void* self) {
  auto* me = static_cast<PulseStream*>(self);
  me->timing_pending_ = false;
  me->renderer_.hold_changes(false);
  if (success != 0) me->place_waiting_voices();
}

void PulseStream::place_waiting_voices() {
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  if (timing == nullptr || timing->read_index_corrupt != 0 || timing->read_index < 0) return;
  const double rate = sample_rate();
  const auto read = static_cast<std::uint64_t>(timing->read_index) / frame_bytes_;
  // The frame the device plays now: the server measured halfway through the round trip,
  // `sink_usec` behind the frames it had read. (Now, rather than when the voices were started: a
  // loop thread woken late must not place them where the server has read already.)
  const Clock::time_point now = Clock::now();
  const Clock::time_point measured = timing_asked_ + (now - timing_asked_) / 2;
  const double playing = static_cast<double>(read) - static_cast<double>(timing->sink_usec) * rate / 1e6 +
                         std::chrono::duration<double>(now - measured).count() * rate;
  // Two sink latencies later, every voice is heard (or cut) the same short time after the call:
  // one for what the sink holds, one for a period it may read before the rewrite arrives (the
  // server drops what comes in behind its read position). A sink that holds more than its
  // configured latency (just after it changed) gets that much more.
  const double sink = static_cast<double>(std::max(timing->sink_usec, timing->configured_sink_usec)) * rate / 1e6;
  const double period = static_cast<double>(timing->configured_sink_usec + kPlacementMarginUs) * rate / 1e6;
  const auto from = std::max(read, static_cast<std::uint64_t>(std::max(0.0, std::round(playing + sink + period))));
  const unsigned frames = renderer_.rewrite(from, rewritten_.data(), kRewriteFrames);
  if (frames == 0) return;
  const std::uint64_t first = renderer_.rendered() - frames;
  (void)pa_stream_write(stream_, rewritten_.data(), frames * frame_bytes_, nullptr,
                        static_cast<std::int64_t>(first * frame_bytes_), PA_SEEK_ABSOLUTE);
}

}  // namespace pelmoran::audio_output
