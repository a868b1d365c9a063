// "get_available_hardware": the audio outputs and inputs of the default host (numbered as
// playback numbers them), every USB serial port as a DMX USB Pro interface, then the four fixed
// sample devices. Failures of any query leave those devices out; the command never fails.
// A coroutine on a runtime worker: the first 600 ms wait holds no worker, the queries after it
// block it while the sound server and sysfs are asked.
#pragma once

#include <vector>

#include "hardware/hardware_device.h"
#include "platform/audio_output/device_list.h"
#include "platform/core/json.h"
#include "platform/core/result.h"
#include "platform/runtime/runtime.h"
#include "platform/serial/serial_port_list.h"

namespace pelmoran::hardware {

runtime::Task<Json> get_available_hardware();

// The list from the three queries' answers, in answer order. Pure.
std::vector<HardwareDevice> hardware_list(const Result<std::vector<audio_output::AudioDeviceInfo>>& outputs_query,
                                          const Result<std::vector<audio_output::AudioDeviceInfo>>& inputs_query,
                                          const Result<std::vector<serial::SerialPortInfo>>& serial_query);

}  // namespace pelmoran::hardware
