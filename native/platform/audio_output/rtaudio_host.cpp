#include "platform/audio_output/rtaudio_host.h"

namespace pelmoran::audio_output {

std::unique_ptr<RtAudio> open_host() {
  auto host = std::make_unique<RtAudio>(RtAudio::LINUX_PULSE);
  host->showWarnings(false);  // a library never prints on its own
  return host;
}

std::mutex& host_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace pelmoran::audio_output
