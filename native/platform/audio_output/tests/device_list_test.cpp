/*
 * Numbers outputs and inputs apart, in host order, and finds an output by an id of the form
 * "audio-out-N".
 */
#include <gtest/gtest.h>

#include "platform/audio_output/device_list.h"

namespace pelmoran::audio_output {
namespace {

// A null name leaves `name` unset, as with a sink that has no description.
AudioDeviceInfo device(unsigned index, const char* name, unsigned out, unsigned in) {
  AudioDeviceInfo d;
  d.host_output = "sink-" + std::to_string(index);
  if (name != nullptr) d.name = name;
  d.output_channels = out;
  d.input_channels = in;
  return d;
}

TEST(DeviceNumbering, CountsOutputsAndInputsSeparatelyInHostOrder) {
  const std::vector<AudioDeviceInfo> devices{device(0, "Monitor of Sink", 0, 2), device(1, nullptr, 2, 0),
                                             device(2, "Speakers", 2, 0), device(3, "Headset", 2, 1)};
  auto outputs = numbered_outputs(devices);
  ASSERT_EQ(outputs.size(), 3U);
  // The monitor has no output channels, so numbering starts at the nameless sink; that puts
  // Speakers at 1 and Headset at 2.
  EXPECT_EQ(outputs[0].device.host_output, "sink-1");  // the nameless one keeps number 0
  EXPECT_EQ(outputs[1].number, 1U);
  EXPECT_EQ(outputs[1].device.name, "Speakers");
  auto inputs = numbered_inputs(devices);
  ASSERT_EQ(inputs.size(), 2U);
  // Headset has both directions and is input 1, after the monitor.
  EXPECT_EQ(inputs[1].device.name, "Headset");
  EXPECT_EQ(inputs[1].number, 1U);

  EXPECT_EQ(find_output_device(devices, "audio-out-1")->name, "Speakers");
  EXPECT_EQ(find_output_device(devices, "audio-out-2")->host_output, "sink-3");
  // Rejects an id past the last output, a leading zero, a different case, an input id and an empty
  // id.
  for (const char* id : {"audio-out-3", "audio-out-01", "Audio-out-1", "audio-in-0", ""})
    EXPECT_FALSE(find_output_device(devices, id).has_value()) << id;
}

}  // namespace
}  // namespace pelmoran::audio_output
