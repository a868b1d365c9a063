// "get_available_hardware": the audio outputs and inputs of the default host (numbered as
// playback numbers them), every USB serial port as a DMX USB Pro interface, then the four fixed
// sample devices. Failures of any query leave those devices out; the command never fails.
// A coroutine on a runtime worker that holds no worker while it waits: the 600 ms pause, then the
// queries on a small pool of their own (the sound server's listing answers within a time limit).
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
