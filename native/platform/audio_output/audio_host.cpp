#include "platform/audio_output/audio_host.h"

namespace pelmoran::audio_output {
namespace {
// Silence ahead of the first voice of a new stream: the server drops its first few hundred frames.
constexpr unsigned kLeadInFrames = 480;
}  // namespace

Result<std::vector<AudioDeviceInfo>> AudioHost::devices() {
  {
    std::lock_guard lock(list_lock_);
    if (devices_) return *devices_;
  }
  return rescan();
}

Result<std::vector<AudioDeviceInfo>> AudioHost::rescan() {
  std::lock_guard lock(list_lock_);
  auto listed = list_devices_impl();
  if (listed) devices_ = *listed;
  return listed;
}

std::optional<AudioDeviceInfo> AudioHost::find_output(std::string_view id) {
  if (auto kept = devices(); kept)
    if (auto device = find_output_device(*kept, id)) return device;
  auto listed = rescan();
  return listed ? find_output_device(*listed, id) : std::nullopt;
}

Result<std::shared_ptr<DeviceOutput>> AudioHost::acquire_output(const AudioDeviceInfo& device) {
  std::lock_guard lock(outputs_lock_);
  auto& output = outputs_[{device.host_index, device.name}];
  if (output && !output->failed()) return output;
  output.reset();  // players still on a failed output keep it until they are released
  const unsigned channels = device.output_channels;
  const unsigned rate = device.preferred_sample_rate != 0 ? device.preferred_sample_rate : kFallbackRate;
  unsigned occurrence = 0;
  if (auto kept = devices(); kept)
    for (const auto& other : *kept) {
      if (other.host_index == device.host_index) break;
      if (other.name == device.name && other.output_channels > 0) ++occurrence;
    }
  auto mixer = std::make_unique<Mixer>(channels, OutputStream::kQueuedFrames, kLeadInFrames);
  auto stream = open_stream_impl(device, occurrence, channels, rate, *mixer);
  if (!stream) return std::move(stream).take_error();
  output = std::make_shared<DeviceOutput>(std::move(mixer), std::move(*stream));
  return output;
}

}  // namespace pelmoran::audio_output
