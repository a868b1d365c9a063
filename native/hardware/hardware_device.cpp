/*
 * Maps each device type to its lowercase name and builds a device's JSON object with the keys id,
 * name, connected and type.
 */
#include "hardware/hardware_device.h"

namespace pelmoran::hardware {

const char* device_type_name(DeviceType type) {
  switch (type) {
    case DeviceType::Audio:
      return "audio";
    case DeviceType::Video:
      return "video";
    case DeviceType::Dmx:
      return "dmx";
    case DeviceType::Osc:
      return "osc";
    case DeviceType::Midi:
      return "midi";
  }
  // Reached only for a value outside the five enumerators, which is reported as audio.
  return "audio";
}

Json to_json(const HardwareDevice& device) {
  Json out = Json::object();
  out["id"] = device.id;
  out["name"] = device.name;
  out["connected"] = device.connected;
  out["type"] = device_type_name(device.type);
  return out;
}

}  // namespace pelmoran::hardware
