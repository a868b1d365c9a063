#include "hardware/hardware_discovery.h"

#include <chrono>

#include "platform/audio_output/backend.h"
#include "platform/runtime/blocking_pool.h"

namespace pelmoran::hardware {
namespace {

// The list is answered after a fixed pause that the patch setup is built around.
constexpr std::chrono::milliseconds kSettleWait{600};

struct SampleDevice {
  const char* id;
  const char* name;
  DeviceType type;
};

constexpr SampleDevice kSampleDevices[] = {
    {"dmx-vesk-1", "DMX sample", DeviceType::Dmx},
    {"dmx-loop-1", "DMX loop sample", DeviceType::Dmx},
    {"midi-vesk-1", "Akai APC40 mkII (MIDI in)", DeviceType::Midi},
    {"video-vesk-1", "Blackmagic DeckLink Duo 2 (SDI X)", DeviceType::Video},
};

// The queries block while the sound server and sysfs answer (a listing at most
// AudioHost::kListingLimit): they run here, never on a runtime worker, so scans pressed again and
// again cannot starve the DMX traffic loop.
runtime::BlockingPool& query_pool() {
  static auto* pool = new runtime::BlockingPool(2);  // never destroyed: a scan may run at exit
  return *pool;
}

}  // namespace

std::vector<HardwareDevice> hardware_list(const Result<std::vector<audio_output::AudioDeviceInfo>>& outputs_query,
                                          const Result<std::vector<audio_output::AudioDeviceInfo>>& inputs_query,
                                          const Result<std::vector<serial::SerialPortInfo>>& serial_query) {
  std::vector<HardwareDevice> list;
  if (outputs_query) {
    // A device whose name cannot be read is left out but keeps its number.
    for (const auto& numbered : audio_output::numbered_outputs(*outputs_query))
      if (numbered.device.name)
        list.push_back(
            {audio_output::output_device_id(numbered.number), *numbered.device.name, true, DeviceType::Audio});
  }
  if (inputs_query) {
    for (const auto& numbered : audio_output::numbered_inputs(*inputs_query))
      if (numbered.device.name)
        list.push_back({audio_output::input_device_id(numbered.number), *numbered.device.name + " (Input)", true,
                        DeviceType::Audio});
  }
  if (serial_query) {
    // Any USB serial device is taken to be the interface; vendor and product are not looked at.
    for (const auto& port : *serial_query)
      if (port.transport == serial::SerialTransport::Usb)
        list.push_back({"serial-" + port.name, "Enttec DMX USB Pro", true, DeviceType::Dmx});
  }
  for (const auto& sample : kSampleDevices) list.push_back({sample.id, sample.name, true, sample.type});
  return list;
}

runtime::Task<Json> get_available_hardware() {
  co_await runtime::sleep_for(kSettleWait);
  // Scan Hardware lists the host's devices again; playback then uses the same list and numbering.
  auto query = [] {
    const auto devices = audio_output::audio_host().rescan();
    Json answer = Json::array();
    for (const auto& device : hardware_list(devices, devices, serial::list_serial_ports()))
      answer.push_back(to_json(device));
    return answer;
  };
  Json answer = co_await query_pool().run(std::move(query));
  co_return answer;
}

}  // namespace pelmoran::hardware
