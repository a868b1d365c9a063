// The sound server's sinks and sources as the host's device list, read on the process's one
// connection (PulseConnection) by the server's own introspection.
//
// The list keeps the order that shows were saved with ("audio-out-N" numbers devices in it): the
// default sink first, then the other sinks in the server's order; a source whose description is
// a sink's joins that sink's device (its input), the first such sink that has none yet; every
// other source follows as a device of its own, the default source first of all. Sinks that share
// a description stay separate devices, each opened by its own name. A sink or source without a
// description has no name: it keeps its place and number but is not played or shown.
//
// Threads: read_inventory blocks its caller while the server answers (the audio host calls it
// on its listing thread); arrange_devices is pure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/audio_output/device_list.h"
#include "platform/audio_output/pulse/pulse_connection.h"
#include "platform/core/result.h"

namespace pelmoran::audio_output {

struct PulseEndpoint {
  std::string name;                        // the server's own name
  std::optional<std::string> description;  // none when it has none (or an empty one)
  unsigned channels = 0;
  unsigned rate = 0;
};

struct PulseInventory {
  std::string default_sink;  // empty when the server has none
  std::string default_source;
  std::vector<PulseEndpoint> sinks;  // in the server's order
  std::vector<PulseEndpoint> sources;
};

// The server's defaults, sinks and sources. Fails with the server's text when it cannot be
// reached or went away during the reading.
Result<PulseInventory> read_inventory(PulseConnection& connection);

std::vector<AudioDeviceInfo> arrange_devices(const PulseInventory& inventory);

}  // namespace pelmoran::audio_output
