// A device list of the audio host and the one numbering of it that hardware discovery and
// playback share: "audio-out-{i}" is the i-th device offering an output configuration,
// "audio-in-{i}" the i-th offering an input configuration, counted in the host's order. A number
// is given before the name is read, so a device whose name fails still uses up its number.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmoran::audio_output {

struct AudioDeviceInfo {
  std::string host_output;          // the backend's own name of its output, to open it by; empty without one
  std::optional<std::string> name;  // none when the name could not be read
  unsigned output_channels = 0;     // 0: no output configuration (or the query failed)
  unsigned input_channels = 0;      // 0: no input configuration (or the query failed)
  unsigned preferred_sample_rate = 0;
};

struct NumberedDevice {
  unsigned number = 0;
  AudioDeviceInfo device;
};

std::vector<NumberedDevice> numbered_outputs(const std::vector<AudioDeviceInfo>& devices);
std::vector<NumberedDevice> numbered_inputs(const std::vector<AudioDeviceInfo>& devices);

std::string output_device_id(unsigned number);  // "audio-out-{}"
std::string input_device_id(unsigned number);   // "audio-in-{}"

// The output whose "audio-out-{}" id equals `id` byte for byte, if any.
std::optional<AudioDeviceInfo> find_output_device(const std::vector<AudioDeviceInfo>& devices, std::string_view id);

}  // namespace pelmoran::audio_output
