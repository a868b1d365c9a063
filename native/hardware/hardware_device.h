// HardwareDevice and DeviceType: one entry of the hardware list the patch setup assigns to the
// show's capabilities, and its JSON form {"id", "name", "connected", "type"}. Pure; any thread.
#pragma once

#include <string>

#include "platform/core/json.h"

namespace pelmoran::hardware {

enum class DeviceType { Audio, Video, Dmx, Osc, Midi };

struct HardwareDevice {
  std::string id;  // "audio-out-{}", "audio-in-{}", "serial-{}" or a sample id
  std::string name;
  bool connected = true;
  DeviceType type = DeviceType::Audio;
  bool operator==(const HardwareDevice&) const = default;
};

const char* device_type_name(DeviceType type);  // "audio", "video", "dmx", "osc", "midi"
Json to_json(const HardwareDevice& device);

}  // namespace pelmoran::hardware
