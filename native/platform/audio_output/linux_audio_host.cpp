// The Linux audio host: one long-lived RtAudio object lists the devices (its numbering is the one
// hardware discovery shows); each device's warm output is a PulseStream on the process's one
// sound-server connection.
#include <RtAudio.h>

#include <mutex>

#include "platform/audio_output/backend.h"
#include "platform/audio_output/pulse/pulse_connection.h"
#include "platform/audio_output/pulse/pulse_stream.h"

namespace pelmoran::audio_output {
namespace {

class RtAudioHost final : public AudioHost {
 protected:
  Result<std::vector<AudioDeviceInfo>> list_devices_impl() override {
    try {
      if (!lister_) {
        lister_ = std::make_unique<RtAudio>(RtAudio::LINUX_PULSE);
        lister_->showWarnings(false);  // a library never prints on its own
      }
      std::vector<AudioDeviceInfo> devices;
      const unsigned count = lister_->getDeviceCount();
      for (unsigned i = 0; i < count; ++i) devices.push_back(device_info(i));
      return devices;
    } catch (const std::exception& e) {
      return make_error(e.what());
    }
  }

  Result<std::unique_ptr<OutputStream>> open_stream_impl(const AudioDeviceInfo& device, unsigned occurrence,
                                                         unsigned channels, unsigned sample_rate,
                                                         StreamRenderer& renderer) override {
    return PulseStream::open(device, occurrence, channels, sample_rate, renderer);
  }

  std::uint64_t connection_losses_impl() const override { return PulseConnection::instance().losses(); }

 private:
  AudioDeviceInfo device_info(unsigned index) {
    AudioDeviceInfo device;
    device.host_index = index;
    try {
      RtAudio::DeviceInfo info = lister_->getDeviceInfo(index);
      if (info.probed) {
        device.output_channels = info.outputChannels;
        device.input_channels = info.inputChannels;
        device.preferred_sample_rate = info.preferredSampleRate;
        if (!info.name.empty()) device.name = info.name;
      }
    } catch (const RtAudioError&) {
      // A device whose query fails counts as having no configurations.
    }
    return device;
  }

  std::unique_ptr<RtAudio> lister_;  // used by one listing at a time (AudioHost runs one at a time)
};

}  // namespace

AudioHost& linux_audio_host() {
  static auto* host = new RtAudioHost();  // NOLINT: never destroyed, see backend.h
  return *host;
}

}  // namespace pelmoran::audio_output
