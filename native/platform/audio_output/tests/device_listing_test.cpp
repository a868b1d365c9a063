// The audio host's device list read from a real sound server (a private PulseAudio with null
// sinks, recorded at their monitors): sinks that share a description, a server without sinks,
// a sink without a description.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/audio_output/backend.h"
#include "platform/audio_output/player.h"
#include "test_support/pulse_server.h"
#include "test_support/vector_source.h"

namespace pelmoran::audio_output {
namespace {

using namespace std::chrono_literals;
using test_support::MonitorRecorder;
using test_support::PulseServer;
using test_support::VectorSource;

std::unique_ptr<PulseServer> started_server() {
  auto server = PulseServer::start();
  EXPECT_TRUE(server.ok()) << server.error();
  return server.ok() ? std::move(*server) : nullptr;
}

std::unique_ptr<MonitorRecorder> recording(const PulseServer& server, const std::string& sink = "") {
  auto recorder = MonitorRecorder::start(server, sink);
  EXPECT_TRUE(recorder.ok());
  EXPECT_TRUE((*recorder)->wait_for_samples(2, 10s)) << "the monitor delivers nothing";
  return std::move(*recorder);
}

// Plays 100 ms of the constant `level` on the output with this id, to its end.
void play_level(const std::string& id, std::int16_t level) {
  const auto device = audio_host().find_output(id);
  ASSERT_TRUE(device.has_value()) << id;
  auto output = audio_host().acquire_output(*device);
  ASSERT_TRUE(output.ok()) << output.error();
  auto player = Player::create(*output);
  ASSERT_TRUE(player.ok());
  ASSERT_TRUE((*player)->append(std::make_unique<VectorSource>(2, 48000, std::vector<std::int16_t>(9600, level))).ok());
  while ((*player)->unfinished() != 0) std::this_thread::sleep_for(5ms);
}

bool holds(const std::vector<std::int16_t>& samples, std::int16_t level) {
  return std::find(samples.begin(), samples.end(), level) != samples.end();
}

TEST(DeviceListing, SinksThatShareADescriptionAreOutputsOfTheirOwnEachHeardOnItsSink) {
  const auto server = started_server();
  ASSERT_NE(server, nullptr);
  for (const char* sink : {"alike_1", "alike_2"})
    ASSERT_TRUE(server
                    ->control({"load-module", "module-null-sink", std::string("sink_name=") + sink,
                               R"(sink_properties='device.description="Null Output"')"})
                    .ok());
  const auto listed = audio_host().rescan();
  ASSERT_TRUE(listed.ok()) << listed.error();
  const auto outputs = numbered_outputs(*listed);
  ASSERT_EQ(outputs.size(), 3U) << "sinks named alike were listed as one output";
  for (const auto& numbered : outputs) EXPECT_EQ(numbered.device.name, "Null Output");

  const std::vector<std::string> sinks{server->sink_name(), "alike_1", "alike_2"};
  std::vector<std::unique_ptr<MonitorRecorder>> monitors;
  for (const auto& sink : sinks) monitors.push_back(recording(*server, sink));
  for (std::size_t i = 0; i < outputs.size(); ++i)
    play_level(output_device_id(outputs[i].number), static_cast<std::int16_t>(500 + i));
  std::this_thread::sleep_for(300ms);
  for (std::size_t i = 0; i < sinks.size(); ++i) {
    const auto heard = monitors[i]->stop();
    for (std::size_t level = 0; level < sinks.size(); ++level)
      EXPECT_EQ(holds(heard, static_cast<std::int16_t>(500 + level)), level == i)
          << sinks[i] << " and the cue of audio-out-" << level;
  }
}

// A machine whose only interface is not plugged in yet, or was unplugged mid-show: no output is
// listed and none is found; once the sink is back, a scan finds it and it plays.
TEST(DeviceListing, AServerWithoutSinksListsNoOutputUntilOneIsBack) {
  const auto server = started_server();
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(audio_host().rescan().ok());
  ASSERT_TRUE(server->unload_sink(server->sink_name()).ok());
  const auto listed = audio_host().rescan();
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_TRUE(numbered_outputs(*listed).empty());
  EXPECT_TRUE(numbered_inputs(*listed).empty()) << "a monitor outlived its sink";
  EXPECT_FALSE(audio_host().find_output("audio-out-0").has_value());

  ASSERT_TRUE(server->load_null_sink(server->sink_name()).ok());
  ASSERT_TRUE(audio_host().rescan().ok());
  const auto recorder = recording(*server);
  play_level("audio-out-0", 600);
  ASSERT_TRUE(recorder->wait_for_silence(100ms, 5s));
  EXPECT_TRUE(holds(recorder->stop(), 600)) << "the sink that came back was not played";
}

// Such a sink keeps its number (a show's later outputs keep theirs) but is never played: it cannot
// be told from the server's default.
TEST(DeviceListing, ASinkWithoutADescriptionKeepsItsNumberAndIsNotFound) {
  const auto server = started_server();
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(server->load_null_sink("nameless", "''").ok());
  ASSERT_TRUE(server->load_null_sink("other", "Other").ok());
  EXPECT_FALSE(audio_host().find_output("audio-out-1").has_value());
  const auto other = audio_host().find_output("audio-out-2");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->name, "Other");
}

}  // namespace
}  // namespace pelmoran::audio_output
