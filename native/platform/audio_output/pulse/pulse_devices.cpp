/*
 * Reads the server's defaults, sinks and sources into a PulseInventory and turns it into the
 * device list. read_inventory sends three requests in turn under one loop lock, waits out each
 * with await_answer before the next, and returns the first failure. arrange_devices puts each
 * default first and folds a source into the sink of the same description, so a device with both
 * directions is listed once.
 */
#include "platform/audio_output/pulse/pulse_devices.h"

#include <algorithm>

namespace pelmoran::audio_output {
namespace {

std::optional<std::string> description_of(pa_proplist* properties) {
  const char* text = pa_proplist_gets(properties, PA_PROP_DEVICE_DESCRIPTION);
  // An empty description counts as none, so arrange_devices never merges two entries on it.
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(text);
}

std::string text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// What one request gathers: its callback fills `into` and sets `answered` once all of it is in.
template <class Into>
struct Request {
  PulseConnection* connection;
  Into* into;
  bool answered = false;
};

template <class Info>
void on_endpoint(pa_context*, const Info* info, int eol, void* data) {
  auto* request = static_cast<Request<std::vector<PulseEndpoint>>*>(data);
  // A null entry with eol 0 ends the request unanswered, so await_answer reports a failure.
  if (eol != 0 || info == nullptr) {
    request->answered = eol > 0;  // below 0: the list failed
    request->connection->signal();
    return;
  }
  request->into->push_back(PulseEndpoint{text_or_empty(info->name), description_of(info->proplist),
                                         info->sample_spec.channels, info->sample_spec.rate});
}

void on_server(pa_context*, const pa_server_info* info, void* data) {
  auto* request = static_cast<Request<PulseInventory>*>(data);
  // With a null info, answered stays false, but the signal still wakes the waiter, which then
  // fails.
  if (info != nullptr) {
    // A server without sinks (or sources) names no default: the fields are null then.
    request->into->default_sink = text_or_empty(info->default_sink_name);
    request->into->default_source = text_or_empty(info->default_source_name);
    request->answered = true;
  }
  request->connection->signal();
}

}  // namespace

Result<PulseInventory> read_inventory(PulseConnection& connection) {
  auto context = connection.connect();
  if (!context) return std::move(context).take_error();
  PulseInventory inventory;
  MainLoopLock lock(connection.loop());
  Request<PulseInventory> server{&connection, &inventory};
  if (auto answered =
          connection.await_answer(pa_context_get_server_info(*context, &on_server, &server), server.answered);
      !answered)
    return std::move(answered).take_error();
  Request<std::vector<PulseEndpoint>> sinks{&connection, &inventory.sinks};
  if (auto answered = connection.await_answer(
          pa_context_get_sink_info_list(*context, &on_endpoint<pa_sink_info>, &sinks), sinks.answered);
      !answered)
    return std::move(answered).take_error();
  Request<std::vector<PulseEndpoint>> sources{&connection, &inventory.sources};
  if (auto answered = connection.await_answer(
          pa_context_get_source_info_list(*context, &on_endpoint<pa_source_info>, &sources), sources.answered);
      !answered)
    return std::move(answered).take_error();
  return inventory;
}

std::vector<AudioDeviceInfo> arrange_devices(const PulseInventory& inventory) {
  std::vector<AudioDeviceInfo> devices;
  // Inserting at the front puts a default at index 0; sources are placed after sinks, so a default
  // source that is not merged ends up ahead of the default sink.
  const auto place = [&devices](AudioDeviceInfo device, bool is_default) {
    if (is_default)
      devices.insert(devices.begin(), std::move(device));
    else
      devices.push_back(std::move(device));
  };
  for (const auto& sink : inventory.sinks) {
    AudioDeviceInfo device;
    device.host_output = sink.name;
    device.name = sink.description;
    device.output_channels = sink.channels;
    device.preferred_sample_rate = sink.rate;
    place(std::move(device), sink.name == inventory.default_sink);
  }
  for (const auto& source : inventory.sources) {
    // Merges only into a sink entry that has no inputs yet, so a second source of the same
    // description becomes its own device. A merged source keeps the sink's rate and place, even
    // when it is the default source. Example: sink "Speakers" with 2 channels and source
    // "Speakers" with 1 become one device with 2 outputs and 1 input.
    const auto sink_of_that_name = std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& device) {
      return source.description && device.name == source.description && device.output_channels > 0 &&
             device.input_channels == 0;
    });
    if (sink_of_that_name != devices.end()) {
      sink_of_that_name->input_channels = source.channels;
      continue;
    }
    // A source matching no sink becomes an input-only device and leaves host_output unset.
    AudioDeviceInfo device;
    device.name = source.description;
    device.input_channels = source.channels;
    device.preferred_sample_rate = source.rate;
    place(std::move(device), source.name == inventory.default_source);
  }
  return devices;
}

}  // namespace pelmoran::audio_output
