// The Linux audio host: the sound server's sinks and sources are its device list, read on the
// process's one connection (pulse_devices.h); each device's warm output is a PulseStream on that
// connection, opened on the device's own sink.
#include "platform/audio_output/backend.h"
#include "platform/audio_output/pulse/pulse_connection.h"
#include "platform/audio_output/pulse/pulse_devices.h"
#include "platform/audio_output/pulse/pulse_stream.h"

namespace pelmoran::audio_output {
namespace {

class PulseHost final : public AudioHost {
 protected:
  Result<std::vector<AudioDeviceInfo>> list_devices_impl() override {
    auto inventory = read_inventory(PulseConnection::instance());
    if (!inventory) return std::move(inventory).take_error();
    return arrange_devices(*inventory);
  }

  Result<std::unique_ptr<OutputStream>> open_stream_impl(const AudioDeviceInfo& device, unsigned channels,
                                                         unsigned sample_rate, StreamRenderer& renderer) override {
    return PulseStream::open(device, channels, sample_rate, renderer);
  }

  std::uint64_t connection_losses_impl() const override { return PulseConnection::instance().losses(); }
};

}  // namespace

AudioHost& linux_audio_host() {
  static auto* host = new PulseHost();  // NOLINT: never destroyed, see backend.h
  return *host;
}

}  // namespace pelmoran::audio_output
