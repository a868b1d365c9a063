/*
 * Numbers output and input devices separately, each count taking only devices with channels of
 * that kind, in list order; ids are formatted from those numbers. For example, with A (input
 * only), B (output only) and C (both), B is audio-out-0 and C is audio-out-1, while A is
 * audio-in-0 and C is audio-in-1.
 */
#include "platform/audio_output/device_list.h"

#include <fmt/format.h>

namespace pelmoran::audio_output {
namespace {

template <class HasChannels>
std::vector<NumberedDevice> number_devices(const std::vector<AudioDeviceInfo>& devices, HasChannels has) {
  std::vector<NumberedDevice> numbered;
  unsigned next = 0;
  for (const auto& device : devices)
    if (has(device)) numbered.push_back(NumberedDevice{next++, device});
  return numbered;
}

}  // namespace

std::vector<NumberedDevice> numbered_outputs(const std::vector<AudioDeviceInfo>& devices) {
  return number_devices(devices, [](const AudioDeviceInfo& d) { return d.output_channels > 0; });
}

std::vector<NumberedDevice> numbered_inputs(const std::vector<AudioDeviceInfo>& devices) {
  return number_devices(devices, [](const AudioDeviceInfo& d) { return d.input_channels > 0; });
}

std::string output_device_id(unsigned number) { return fmt::format("audio-out-{}", number); }
std::string input_device_id(unsigned number) { return fmt::format("audio-in-{}", number); }

std::optional<AudioDeviceInfo> find_output_device(const std::vector<AudioDeviceInfo>& devices, std::string_view id) {
  // Ids are compared as whole strings, so "audio-out-01" never matches device 1.
  for (const auto& numbered : numbered_outputs(devices))
    if (output_device_id(numbered.number) == id) return numbered.device;
  return std::nullopt;
}

}  // namespace pelmoran::audio_output
