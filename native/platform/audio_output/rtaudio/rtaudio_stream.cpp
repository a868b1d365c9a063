#include "platform/audio_output/rtaudio/rtaudio_stream.h"

#include <pthread.h>
#include <sched.h>

#include "platform/audio_output/denormals.h"

namespace pelmoran::audio_output {
namespace {
constexpr int kCallbackPriority = 4;  // SCHED_RR, just below PulseAudio's own (5 by default)

// Real-time scheduling where the system grants it (it does for root), so the callback does not
// starve behind ordinary work and leave gaps. Done here rather than by RtAudio's flag, which
// prints a line on standard error. A refusal leaves the thread as it was.
void raise_to_realtime() {
  sched_param parameter{};
  parameter.sched_priority = kCallbackPriority;
  (void)pthread_setschedparam(pthread_self(), SCHED_RR, &parameter);
}

// The stream whose callback last ran on this thread. RtAudio reports a failed write to the error
// callback on the same thread right after the callback, and the callback carries no user data.
thread_local std::atomic<bool>* current_failed = nullptr;

}  // namespace

std::mutex& rtaudio_lock() {
  static std::mutex lock;
  return lock;
}

std::unique_ptr<RtAudio> new_rtaudio() {
  auto rtaudio = std::make_unique<RtAudio>(RtAudio::LINUX_PULSE);
  rtaudio->showWarnings(false);  // a library never prints on its own
  return rtaudio;
}

Result<std::unique_ptr<OutputStream>> RtAudioStream::open(const AudioDeviceInfo& device, unsigned channels,
                                                          unsigned sample_rate, StreamRenderer& renderer) {
  std::unique_ptr<RtAudioStream> stream(new RtAudioStream(channels, sample_rate, renderer));
  try {
    stream->rtaudio_ = new_rtaudio();
    RtAudio::StreamParameters parameters;
    parameters.deviceId = device.host_index;
    parameters.nChannels = channels;
    parameters.firstChannel = 0;
    RtAudio::StreamOptions options;
    options.flags = RTAUDIO_MINIMIZE_LATENCY;
    options.numberOfBuffers = kServerBuffers;
    options.streamName = "Pelmoran Play";
    unsigned frames = kBufferFrames;
    stream->rtaudio_->openStream(&parameters, nullptr, RTAUDIO_SINT16, sample_rate, &frames,
                                 &RtAudioStream::on_audio, stream.get(), &options, &RtAudioStream::on_error);
    if (!stream->rtaudio_->isStreamOpen()) return make_error("the output stream could not be opened");
    stream->rtaudio_->startStream();
  } catch (const RtAudioError& e) {
    return make_error(e.getMessage());
  }
  return std::unique_ptr<OutputStream>(std::move(stream));
}

RtAudioStream::~RtAudioStream() {
  std::lock_guard lock(rtaudio_lock());
  try {
    // Closing joins the callback thread, so the renderer is no longer called after it.
    if (rtaudio_ && rtaudio_->isStreamOpen()) rtaudio_->closeStream();
  } catch (const RtAudioError&) {
    // Closing a stream the server already dropped: nothing left to release.
  }
  rtaudio_.reset();  // the backend's own teardown, still under the lock
}

int RtAudioStream::on_audio(void* out, void*, unsigned frames, double, RtAudioStreamStatus, void* self) {
  static thread_local bool prepared = false;
  if (!prepared) {
    flush_denormals_on_this_thread();
    raise_to_realtime();
    prepared = true;
  }
  auto* stream = static_cast<RtAudioStream*>(self);
  current_failed = &stream->failed_;
  // Once the server dropped the stream every write fails at once: abort rather than spin.
  if (stream->failed_.load()) return 2;
  stream->renderer_.render(static_cast<std::int16_t*>(out), frames);
  return 0;
}

void RtAudioStream::on_error(RtAudioError::Type, const std::string&) {
  if (current_failed != nullptr) current_failed->store(true);
}

}  // namespace pelmoran::audio_output
