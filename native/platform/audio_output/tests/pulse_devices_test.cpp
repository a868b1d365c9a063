// The order of the device list made from the sound server's sinks and sources: the numbering
// that saved shows rely on.
#include "platform/audio_output/pulse/pulse_devices.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace pelmoran::audio_output {
namespace {

// Every endpoint reports 48000 Hz and two channels unless told otherwise, so only the sources
// given 1 show up as mono inputs in the expected lines.
PulseEndpoint endpoint(std::string name, std::optional<std::string> description, unsigned channels = 2) {
  return PulseEndpoint{std::move(name), std::move(description), channels, 48000};
}

// "host_output name out/in" per device.
std::vector<std::string> listed(const PulseInventory& inventory) {
  std::vector<std::string> lines;
  // Each line shows what arrange_devices made of the inventory: the sink's name, or "-" for a
  // device with no sink, then the description or "(none)", then output and input channels; sink
  // "b" with the one-channel source "b_in", both described "B", becomes "b B 2/1".
  for (const auto& device : arrange_devices(inventory))
    lines.push_back(fmt::format("{} {} {}/{}", device.host_output.empty() ? "-" : device.host_output,
                                device.name.value_or("(none)"), device.output_channels, device.input_channels));
  return lines;
}

TEST(PulseDevices, ListsTheDefaultsFirstAndSourcesNamedLikeASinkWithIt) {
  struct Case {
    const char* what;
    // Going by the cases, an inventory holds the default sink's name, the default source's name,
    // the sinks and the sources; an empty name means there is no default.
    PulseInventory inventory;
    std::vector<std::string> expected;
  };
  // In the third case "a.monitor" is described "Monitor of A", not "A", so it joins no sink and is
  // listed last, after every sink.
  const std::vector<Case> cases{
      {"no server devices", {}, {}},
      {"the default sink goes first, the others keep the server's order",
       {"c", "", {endpoint("a", "A"), endpoint("b", "B"), endpoint("c", "C")}, {}},
       {"c C 2/0", "a A 2/0", "b B 2/0"}},
      {"a source named like a sink is that device's input; the default source goes before everything",
       {"a",
        "x",
        {endpoint("a", "A"), endpoint("b", "B")},
        {endpoint("a.monitor", "Monitor of A"), endpoint("b_in", "B", 1), endpoint("x", "X")}},
       {"- X 0/2", "a A 2/0", "b B 2/1", "- Monitor of A 0/2"}},
      {"sinks that share a description are devices of their own; a source of that name joins the first",
       {"",
        "",
        {endpoint("one", "Same"), endpoint("two", "Same"), endpoint("three", "Same")},
        {endpoint("in", "Same", 1), endpoint("in2", "Same", 1)}},
       {"one Same 2/1", "two Same 2/1", "three Same 2/0"}},
      {"a sink without a description keeps its place and joins no source",
       {"", "", {endpoint("nameless", std::nullopt), endpoint("b", "B")}, {endpoint("src", std::nullopt)}},
       {"nameless (none) 2/0", "b B 2/0", "- (none) 0/2"}},
      {"sources alone, as on a server whose last sink went away",
       {"", "mic", {}, {endpoint("line", "Line"), endpoint("mic", "Mic")}},
       {"- Mic 0/2", "- Line 0/2"}},
  };
  // The case's description goes with a failure, so the broken ordering rule is named and not only
  // shown as a differing list.
  for (const auto& c : cases) EXPECT_EQ(listed(c.inventory), c.expected) << c.what;
}

}  // namespace
}  // namespace pelmoran::audio_output
