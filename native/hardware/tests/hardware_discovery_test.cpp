/*
 * Tests the hardware list in two ways. hardware_list is called directly with fixed query answers,
 * and get_available_hardware runs end to end, either against a sound server started by the test
 * support or with the server address pointed at a missing socket. discover() runs the coroutine on
 * the runtime's executor and blocks on a future for its JSON, so every call includes the settle
 * pause. The sample devices close every answer, so the tests compare the list's tail with
 * kSamples.
 */
#include <gtest/gtest.h>

#include <asio/use_future.hpp>

#include <cstdlib>

#include <fmt/format.h>

#include "hardware/hardware_discovery.h"
#include "platform/audio_output/backend.h"
#include "test_support/pulse_server.h"

namespace pelmoran::hardware {
namespace {

using audio_output::AudioDeviceInfo;
using serial::SerialPortInfo;
using serial::SerialTransport;

Json discover() { return asio::co_spawn(runtime::executor(), get_available_hardware(), asio::use_future).get(); }

const Json kSamples = Json::parse(R"json([
  {"id": "dmx-vesk-1", "name": "DMX sample", "connected": true, "type": "dmx"},
  {"id": "dmx-loop-1", "name": "DMX loop sample", "connected": true, "type": "dmx"},
  {"id": "midi-vesk-1", "name": "Akai APC40 mkII (MIDI in)", "connected": true, "type": "midi"},
  {"id": "video-vesk-1", "name": "Blackmagic DeckLink Duo 2 (SDI X)", "connected": true, "type": "video"}
])json");

// Any USB serial port would add a DMX entry to the live answer, so the samples-only test skips on
// such a machine.
bool machine_has_usb_serial() {
  auto ports = serial::list_serial_ports();
  if (!ports) return false;
  for (const auto& p : *ports)
    if (p.transport == SerialTransport::Usb) return true;
  return false;
}

// A null name leaves the name unset, like a device whose name cannot be read.
AudioDeviceInfo device(const char* name, unsigned out, unsigned in) {
  AudioDeviceInfo d;
  if (name != nullptr) d.name = name;
  d.output_channels = out;
  d.input_channels = in;
  return d;
}

// Numbering counts unnamed devices, so the nameless first output takes 0 and Speakers becomes
// audio-out-1. Inputs are numbered only among devices with input channels: Mic is 0 and Headset is
// 1. Only the USB port is listed.
TEST(HardwareList, NumbersAudioDevicesListsUsbPortsAndEndsWithTheSamples) {
  const std::vector<AudioDeviceInfo> audio{device(nullptr, 2, 0), device("Speakers", 2, 0), device("Mic", 0, 1),
                                           device("Headset", 2, 2)};
  const std::vector<SerialPortInfo> ports{{"COM7", SerialTransport::Usb},
                                          {"/dev/ttyS0", SerialTransport::Unknown},
                                          {"/dev/ttyS4", SerialTransport::Pci},
                                          {"/dev/rfcomm0", SerialTransport::Bluetooth}};
  Json got = Json::array();
  for (const auto& d : hardware_list(audio, audio, ports)) got.push_back(to_json(d));
  Json expected = Json::parse(R"json([
    {"id": "audio-out-1", "name": "Speakers", "connected": true, "type": "audio"},
    {"id": "audio-out-2", "name": "Headset", "connected": true, "type": "audio"},
    {"id": "audio-in-0", "name": "Mic (Input)", "connected": true, "type": "audio"},
    {"id": "audio-in-1", "name": "Headset (Input)", "connected": true, "type": "audio"},
    {"id": "serial-COM7", "name": "Enttec DMX USB Pro", "connected": true, "type": "dmx"}
  ])json");
  for (const auto& s : kSamples) expected.push_back(s);
  EXPECT_EQ(got.dump(), expected.dump());  // dump compares key order as well

  // With every query failed, the list holds only the samples, in their fixed order.
  const Result<std::vector<AudioDeviceInfo>> no_audio = make_error("no host");
  const Result<std::vector<SerialPortInfo>> no_ports = make_error("no sysfs");
  Json only_samples = Json::array();
  for (const auto& d : hardware_list(no_audio, no_audio, no_ports)) only_samples.push_back(to_json(d));
  EXPECT_EQ(only_samples.dump(), kSamples.dump());
}

TEST(GetAvailableHardware, WithoutSoundServerOrUsbPortsListsExactlyTheSamples) {
  if (machine_has_usb_serial()) GTEST_SKIP() << "this machine has a USB serial port";
  ::setenv("PULSE_SERVER", "unix:/nonexistent/pelmoran-no-pulse", 1);
  // The server address points at a missing socket, so the audio query fails. It is unset
  // afterwards so later tests reach their own server.
  const Json answer = discover();
  ::unsetenv("PULSE_SERVER");
  EXPECT_EQ(answer.dump(), kSamples.dump());
}

TEST(GetAvailableHardware, ListsTheNullSinkAndItsMonitor) {
  auto server = test_support::PulseServer::start();
  ASSERT_TRUE(server.ok()) << server.error();
  const Json answer = discover();
  // Six entries: the null sink, its monitor and the four samples.
  ASSERT_GE(answer.size(), 6U);
  EXPECT_EQ(answer[0].dump(), R"({"id":"audio-out-0","name":"Null Output","connected":true,"type":"audio"})");
  EXPECT_EQ(answer[1].dump(),
            R"json({"id":"audio-in-0","name":"Monitor of Null Output (Input)","connected":true,"type":"audio"})json");
  EXPECT_EQ(Json(std::vector<Json>(answer.end() - 4, answer.end())).dump(), kSamples.dump());
}

// Shows patch their outputs by number: a server with several sinks and sources, the default sink
// and source not first, a sink and a source that share a description, numbers its devices as
// the program always has (the list it gave here before it read the server itself): the default
// sink first, then the other sinks in the server's order; inputs the same way, after the sources
// named like a sink, which share that sink's place.
TEST(GetAvailableHardware, NumbersSinksAndSourcesAsShowsSavedThem) {
  auto started = test_support::PulseServer::start();
  ASSERT_TRUE(started.ok()) << started.error();
  const auto& server = **started;
  const auto run = [&](std::vector<std::string> arguments) {
    auto done = server.control(std::move(arguments));
    ASSERT_TRUE(done.ok()) << done.error();
  };
  // Before this the server has only its null sink, "Null Output", and its monitor.
  ASSERT_TRUE(server.load_null_sink("bravo", "Bravo").ok());
  run({"load-module", "module-null-sink", "sink_name=charlie", "sink_properties=device.description=Charlie",
       "channels=1"});
  run({"load-module", "module-null-sink", "sink_name=echo", "sink_properties=device.description=Echo", "rate=44100"});
  run({"load-module", "module-null-source", "source_name=xray", "description=Xray"});
  run({"load-module", "module-null-source", "source_name=charlie_in", "description=Charlie", "channels=1"});
  run({"load-module", "module-null-source", "source_name=zulu", "description=Zulu", "rate=32000"});
  // Making Echo and Xray the defaults puts them first in the numbering, although they were loaded
  // later.
  run({"set-default-sink", "echo"});
  run({"set-default-source", "xray"});

  Json audio = Json::array();
  for (const auto& device : discover())
    if (device["type"] == "audio")
      audio.push_back(device["id"].get<std::string>() + " " + device["name"].get<std::string>());
  // The Charlie source takes the place right after the default source, next to its namesake sink.
  // The monitors follow in sink load order, and Zulu, having no matching sink, comes last.
  EXPECT_EQ(audio.dump(1), Json::parse(R"json([
    "audio-out-0 Echo", "audio-out-1 Null Output", "audio-out-2 Bravo", "audio-out-3 Charlie",
    "audio-in-0 Xray (Input)", "audio-in-1 Charlie (Input)", "audio-in-2 Monitor of Null Output (Input)",
    "audio-in-3 Monitor of Bravo (Input)", "audio-in-4 Monitor of Charlie (Input)",
    "audio-in-5 Monitor of Echo (Input)", "audio-in-6 Zulu (Input)"])json")
                               .dump(1));

  // Each output opens in its sink's own format.
  const auto listed = audio_output::audio_host().devices();
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> formats;
  // Channels and rate come from each sink's own settings: Charlie was loaded with one channel, and
  // Echo at 44100.
  for (const auto& numbered : audio_output::numbered_outputs(*listed))
    formats.push_back(fmt::format("{} {} {}", numbered.device.name.value_or("?"), numbered.device.output_channels,
                                  numbered.device.preferred_sample_rate));
  EXPECT_EQ(formats,
            (std::vector<std::string>{"Echo 2 44100", "Null Output 2 48000", "Bravo 2 48000", "Charlie 1 48000"}));
}

}  // namespace
}  // namespace pelmoran::hardware
