#include "platform/audio_output/output_stream.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <thread>

#include "platform/audio_output/denormals.h"
#include "platform/audio_output/rtaudio_host.h"

namespace pelmoran::audio_output {
namespace {
constexpr unsigned kFallbackRate = 48000;
constexpr int kCallbackPriority = 4;  // SCHED_RR, just below PulseAudio's own (5 by default)

// Real-time scheduling where the system grants it (it does for root), so the callback does not
// starve behind ordinary work and leave gaps. Done here rather than by RtAudio's flag, which
// prints a line on standard error. A refusal leaves the thread as it was.
void raise_to_realtime() {
  sched_param parameter{};
  parameter.sched_priority = kCallbackPriority;
  (void)pthread_setschedparam(pthread_self(), SCHED_RR, &parameter);
}
// Kept small so that a settings change is heard soon after the filter applies it.
constexpr unsigned kServerBuffers = OutputStream::kBufferedFrames / OutputStream::kBufferFrames;
}  // namespace

Result<std::unique_ptr<OutputStream>> OutputStream::open(const AudioDeviceInfo& device) {
  std::unique_ptr<OutputStream> stream(new OutputStream());
  std::lock_guard lock(host_lock());
  try {
    stream->host_ = open_host();
    stream->channels_ = device.output_channels;
    stream->sample_rate_ = device.preferred_sample_rate != 0 ? device.preferred_sample_rate : kFallbackRate;
    RtAudio::StreamParameters parameters;
    parameters.deviceId = device.host_index;
    parameters.nChannels = stream->channels_;
    parameters.firstChannel = 0;
    RtAudio::StreamOptions options;
    options.flags = RTAUDIO_MINIMIZE_LATENCY;
    options.numberOfBuffers = kServerBuffers;
    options.streamName = "Pelmoran Play";
    unsigned frames = kBufferFrames;
    stream->host_->openStream(&parameters, nullptr, RTAUDIO_SINT16, stream->sample_rate_, &frames,
                              &OutputStream::on_audio, stream.get(), &options);
  } catch (const RtAudioError& e) {
    return make_error(e.getMessage());
  }
  if (!stream->host_->isStreamOpen()) return make_error("the output stream could not be opened");
  return stream;
}

OutputStream::~OutputStream() {
  abort();
  std::lock_guard lock(host_lock());
  try {
    if (host_ && host_->isStreamOpen()) host_->closeStream();
  } catch (const RtAudioError&) {
    // Closing a stream the server already dropped: nothing left to release.
  }
  host_.reset();  // the backend's own teardown, still under the lock
}

Result<void> OutputStream::attach(StreamRenderer* renderer) {
  StreamRenderer* none = nullptr;
  if (!renderer_.compare_exchange_strong(none, renderer)) return make_error("the output stream already has a player");
  return {};
}

Result<void> OutputStream::start() {
  try {
    host_->startStream();
  } catch (const RtAudioError& e) {
    return make_error(e.getMessage());
  }
  return {};
}

void OutputStream::abort() {
  if (renderer_.load() == nullptr) return;
  try {
    if (host_->isStreamRunning()) host_->abortStream();
  } catch (const RtAudioError&) {
    // The stream is gone already; below we only make sure the renderer is no longer used.
  }
  // The backend may still be inside the callback when abortStream returns: wait it out. Both
  // sides use sequentially consistent operations, so one of them sees the other.
  renderer_.store(nullptr);
  while (rendering_.load()) std::this_thread::yield();
}

int OutputStream::on_audio(void* out, void*, unsigned frames, double, RtAudioStreamStatus, void* self) {
  static thread_local bool flushing_denormals = false;
  if (!flushing_denormals) {
    flush_denormals_on_this_thread();
    raise_to_realtime();
    flushing_denormals = true;
  }
  auto* stream = static_cast<OutputStream*>(self);
  auto* samples = static_cast<std::int16_t*>(out);
  stream->rendering_.store(true);
  if (StreamRenderer* renderer = stream->renderer_.load())
    renderer->render(samples, frames);
  else
    std::memset(samples, 0, std::size_t{frames} * stream->channels_ * sizeof(std::int16_t));
  stream->rendering_.store(false);
  return 0;
}

}  // namespace pelmoran::audio_output
