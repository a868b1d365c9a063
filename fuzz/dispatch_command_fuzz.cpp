// The page's calls to the twelve commands, through the dispatch table, its argument readers and
// whatever body the arguments reach. Input: byte 0 picks the command (its top bit: the payload is
// raw bytes instead of JSON); the rest is the payload, JSON text as the bridge hands it over.
//
// Bodies do real work, so the harness keeps them off this machine: it runs in a network namespace
// of its own (no interface is up: OSC goes nowhere), points the sound client at no server, and moves
// every file path and serial port a payload names into a scratch folder that is emptied after each
// call. Argument values stay text of the same kind, so the readers see what the page sent.
#include <sched.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "dispatch/dispatch_command.h"
#include "dmx/dmx_commands.h"
#include "platform/core/outside_json.h"

using namespace pelmoran;
using namespace pelmoran::dispatch;

namespace {

constexpr std::array<std::string_view, 12> kCommands{"greet",
                                                     "play_audio",
                                                     "stop_all_audio",
                                                     "update_audio_settings",
                                                     "analyze_audio_file",
                                                     "load_project_file",
                                                     "save_project_file",
                                                     "send_osc_message",
                                                     "get_available_hardware",
                                                     "send_dmx",
                                                     "start_dmx_record",
                                                     "stop_dmx_record"};
constexpr std::uint8_t kRawPayload = 0x80;
// "get_available_hardware" reads no page arguments and answers after a fixed 600 ms pause and a
// device scan: once its paths are covered, each further call only costs the run most of a second.
constexpr int kHardwareListings = 4;
constexpr auto kAnswerWait = std::chrono::seconds(20);

std::filesystem::path scratch;

class DiscardingAppHandle final : public AppHandle {
 protected:
  void emit_impl(std::string_view, const Json&) override {}
};

[[noreturn]] void refuse_to_run(const char* why) {
  std::fprintf(stderr, "dispatch_command_fuzz: %s\n", why);
  std::abort();
}

// A name inside the scratch folder; NUL bytes stay, since a cut path still ends in the folder.
std::string confined(std::string_view name) {
  std::string leaf;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '\0') leaf += c;
  if (leaf.find_first_not_of('.') == std::string::npos) leaf = "x" + leaf;
  return (scratch / leaf).string();
}

void confine(Json& payload) {
  if (!payload.is_object()) return;
  for (const char* key : {"path", "filePath"}) {
    auto it = payload.find(key);
    if (it != payload.end() && it->is_string()) *it = confined(it->get<std::string>());
  }
  constexpr std::string_view kSerial = "serial-";
  auto source = payload.find("sourceId");
  if (source != payload.end() && source->is_string() && source->get<std::string>().starts_with(kSerial))
    *source = std::string(kSerial) + confined(source->get<std::string>().substr(kSerial.size()));
}

CommandCaller fuzz_caller() {
  static const auto state = [] {
    auto managed = std::make_shared<ManagedState>();
    managed->manage(dmx::make_dmx_recorder_state());
    return managed;
  }();
  static const AppHandlePtr app = std::make_shared<DiscardingAppHandle>();
  return CommandCaller{app, app, state};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (unshare(CLONE_NEWNET) != 0) refuse_to_run("needs a network namespace of its own (run as root)");
  setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
  char folder[] = "/tmp/pelmoran-dispatch-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) refuse_to_run("cannot make its scratch folder");
  scratch = folder;
  std::atexit([] { std::filesystem::remove_all(scratch); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view name = kCommands[data[0] % kCommands.size()];
  static int hardware_listings = 0;
  if (name == "get_available_hardware" && ++hardware_listings > kHardwareListings) return 0;
  CommandPayload payload;
  if (data[0] & kRawPayload) {
    payload = std::vector<std::uint8_t>(data + 1, data + size);
  } else {
    auto parsed = parse_outside_json(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!parsed.ok()) return 0;  // the bridge refuses such a message before any dispatch
    confine(parsed.value());
    payload = std::move(parsed.value());
  }

  auto answered = std::make_shared<std::promise<void>>();
  auto done = answered->get_future();
  CommandCall call{std::string(name), std::move(payload), fuzz_caller(),
                   [answered](Result<Json>) { answered->set_value(); }};
  if (!dispatch_command(call)) refuse_to_run("a command of the table was not handled");
  if (done.wait_for(kAnswerWait) != std::future_status::ready) refuse_to_run("a call was never answered");

  for (const auto& entry : std::filesystem::directory_iterator(scratch)) std::filesystem::remove_all(entry.path());
  return 0;
}
