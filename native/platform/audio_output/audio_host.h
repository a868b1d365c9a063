// The process's audio host: its kept device list (in the numbering of device_list.h) and one
// warm output per device, shared by every player on it. The backend supplies listing and
// stream opening through the `*_impl` members; backend.h chooses it.
//
// Threads: any control thread, never the audio thread. devices() answers from the kept list;
// rescan(), a lookup that misses and the first acquire of a device block while the sound server
// is asked.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/audio_output/device_list.h"
#include "platform/audio_output/mixer.h"
#include "platform/audio_output/output_stream.h"
#include "platform/core/result.h"

namespace pelmoran::audio_output {

// One device's running output: its stream and the mixer the stream renders.
class DeviceOutput {
 public:
  DeviceOutput(std::unique_ptr<Mixer> mixer, std::unique_ptr<OutputStream> stream)
      : mixer_(std::move(mixer)), stream_(std::move(stream)) {}
  Mixer& mixer() { return *mixer_; }
  unsigned channels() const { return stream_->channels(); }
  unsigned sample_rate() const { return stream_->sample_rate(); }
  bool failed() const { return stream_->failed(); }
  // Hands the source to the voice (Mixer::start) and wakes the stream to mix it in at once.
  void start(Mixer::Voice voice, std::unique_ptr<SourceAdapter> source) {
    mixer_->start(voice, std::move(source));
    stream_->wake();
  }
  // Gives the voice back (Mixer::release) and wakes the stream to cut it at once.
  void release(Mixer::Voice voice) {
    mixer_->release(voice);
    stream_->wake();
  }

 private:
  std::unique_ptr<Mixer> mixer_;  // declared first: outlives the stream that calls it
  std::unique_ptr<OutputStream> stream_;
};

class AudioHost {
 public:
  static constexpr unsigned kFallbackRate = 48000;  // for a device that reports no preferred rate

  virtual ~AudioHost() = default;

  // The kept list; lists the devices on first use.
  Result<std::vector<AudioDeviceInfo>> devices();
  // Lists the devices again and keeps the new list (a failed listing keeps the old one).
  Result<std::vector<AudioDeviceInfo>> rescan();
  // The output with this "audio-out-{}" id in the kept list, else in a fresh listing.
  std::optional<AudioDeviceInfo> find_output(std::string_view id);
  // The device's running output: opened on first use, and again once the server dropped it.
  // Fails with the backend's text.
  Result<std::shared_ptr<DeviceOutput>> acquire_output(const AudioDeviceInfo& device);

 protected:
  virtual Result<std::vector<AudioDeviceInfo>> list_devices_impl() = 0;
  // Opens and starts a stream that calls `renderer` on its audio thread. `occurrence`: how many
  // devices of the same name come before it in the kept list.
  virtual Result<std::unique_ptr<OutputStream>> open_stream_impl(const AudioDeviceInfo& device, unsigned occurrence,
                                                                 unsigned channels, unsigned sample_rate,
                                                                 StreamRenderer& renderer) = 0;

 private:
  std::mutex list_lock_;
  std::optional<std::vector<AudioDeviceInfo>> devices_;
  std::mutex outputs_lock_;
  std::map<std::pair<unsigned, std::optional<std::string>>, std::shared_ptr<DeviceOutput>> outputs_;
};

}  // namespace pelmoran::audio_output
