/*
 * Tests dispatch_command from end to end. Each test builds a CommandCall from a name, a JSON or
 * raw-byte payload, a caller holding a fresh DMX recorder state, and an answer callback. It then
 * checks whether the call was claimed, what answer came back and on which thread. The helpers turn
 * the callback into a future, so a test can wait against a deadline for answers that come from
 * workers. Cases cover refusal texts, accepted edge values, raw and non-object payloads, thread
 * placement, arrival order of file and DMX work, NUL bytes in names, and exhausted memory in a
 * forked child.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

#include "audio/stop_generation.h"
#include "dispatch/command_args.h"
#include "dispatch/dispatch_command.h"
#include "dmx/dmx_commands.h"
#include "enttec/testing/simulated_interface.h"

namespace pelmoran::dispatch {
namespace {

using namespace std::chrono_literals;

// What one callback delivered, plus the thread that ran it, so tests can tell bodies run on the
// caller from those run on a worker.
struct Answered {
  Result<Json> result = Json();
  std::thread::id thread;
};

// handled mirrors dispatch_command's return value.
struct Dispatched {
  bool handled = false;
  std::optional<Answered> answered;  // empty when the call was not handled
};

// Built anew for every call, so each dispatch sees its own idle recorder state in a fresh
// ManagedState; the first two fields are left null.
CommandCaller test_caller() {
  auto state = std::make_shared<ManagedState>();
  state->manage(dmx::make_dmx_recorder_state());
  return CommandCaller{nullptr, nullptr, state};
}

// The promise is shared with the callback, so a late answer still has somewhere to land after this
// frame is gone. An unhandled call leaves answered empty. A handled one that does not answer
// within 10 s records a failure and also leaves it empty.
Dispatched dispatch(const std::string& name, CommandPayload payload) {
  auto promise = std::make_shared<std::promise<Answered>>();
  auto future = promise->get_future();
  CommandCall call{name, std::move(payload), test_caller(), [promise](Result<Json> r) {
                     promise->set_value(Answered{std::move(r), std::this_thread::get_id()});
                   }};
  Dispatched out;
  // Only a claimed call is waited for; an unclaimed one is never expected to answer.
  out.handled = dispatch_command(call);
  if (out.handled) {
    if (future.wait_for(10s) != std::future_status::ready)
      ADD_FAILURE() << name << " was never answered";
    else
      out.answered = future.get();
  }
  return out;
}

// Dereferences answered unchecked: use only for names dispatch_command claims and that answer
// within the deadline.
Result<Json> call(const std::string& name, const char* json) {
  return dispatch(name, Json::parse(json)).answered->result;
}

// The fixed front of every argument refusal; key "path" and command "load_project_file" give
// "invalid argument `path` for command `load_project_file`: ".
std::string refusal_prefix(const std::string& key, const std::string& command) {
  return "invalid argument `" + key + "` for command `" + command + "`: ";
}

// A refusal happens before a body runs; any other answer (even a body's error) means the
// arguments were accepted.
bool refused(const Result<Json>& r) { return !r.ok() && r.error().rfind("invalid argument `", 0) == 0; }

// The name is put into the greeting as received: an empty name, leading spaces and markup
// characters pass through with no trimming or escaping.
TEST(DispatchCommand, GreetsWithTheNameAsReceived) {
  EXPECT_EQ(*call("greet", R"({"name": "x"})"), "Hello, x! You've been greeted from Vesk!");
  EXPECT_EQ(*call("greet", R"({"name": ""})"), "Hello, ! You've been greeted from Vesk!");
  EXPECT_EQ(*call("greet", R"({"name": " <b>'"})"), "Hello,  <b>'! You've been greeted from Vesk!");
}

// Names are matched exactly. Other case, a trailing space, the empty name and names handled
// elsewhere all return false, and the answerer is neither called nor taken from the call.
TEST(DispatchCommand, UnknownNamesAndOtherCaseAreLeftToTheFramework) {
  for (const char* name : {"Greet", "GREET", "greet ", "", "plugin:app|version", "play"}) {
    bool answered = false;
    // The callback captures `answered` by reference, so any answer given despite the false return
    // would show up below.
    CommandCall c{name, Json::object(), test_caller(), [&](Result<Json>) { answered = true; }};
    EXPECT_FALSE(dispatch_command(c)) << name;
    EXPECT_FALSE(answered) << name;
    ASSERT_TRUE(c.answer) << "the answerer stays with the call: " << name;
  }
}

// An object with unexpected keys and a raw-byte payload are both answered null. The counter rises
// by exactly one per call, so two calls leave it at before + 2.
TEST(DispatchCommand, StopAllAudioIgnoresArgumentsAndRaisesTheGenerationOnce) {
  const auto before = audio::STOP_GENERATION.load();
  EXPECT_TRUE(call("stop_all_audio", R"({"anything": [1, 2]})")->is_null());
  EXPECT_TRUE(dispatch("stop_all_audio", std::vector<std::uint8_t>{1, 2, 3}).answered->result->is_null());
  EXPECT_EQ(audio::STOP_GENERATION.load(), before + 2);
}

// The key expected is the first one that fails when the command's fields are read in order. For
// example, "volume" wins over the earlier, valid "eq" in update_audio_settings. The reason is the
// text after the refusal prefix.
TEST(DispatchCommand, RefusesTheFirstBadArgumentInReadingOrder) {
  struct Case {
    const char* command;
    const char* json;
    const char* key;
    const char* reason;
  };
  const Case cases[] = {
      {"play_audio", R"({"sessionId": "s"})", "deviceId", "missing field `deviceId`"},
      {"play_audio", R"({"deviceId": "d", "filePath": "f", "sessionId": "s", "volume": "loud"})", "volume",
       "invalid type: string \"loud\", expected f32"},
      {"play_audio", R"({"deviceId": "d", "filePath": "f", "sessionId": "s", "isEnabled": 1})", "isEnabled",
       "invalid type: integer `1`, expected a boolean"},
      {"play_audio", R"({"deviceId": "d", "filePath": "f", "sessionId": "s", "gate": {"threshold": 1}})", "gate",
       "missing field `attack`"},
      {"update_audio_settings", R"({"sessionId": "s", "eq": "flat", "volume": "x"})", "volume",
       "invalid type: string \"x\", expected f32"},
      {"update_audio_settings", R"({"sessionId": 5})", "sessionId", "invalid type: integer `5`, expected a string"},
      {"send_osc_message", R"({"host": "h", "port": 65536, "address": "/a", "args": []})", "port",
       "invalid value: integer `65536`, expected u16"},
      {"send_osc_message", R"({"host": "h", "port": -1, "address": "/a", "args": []})", "port",
       "invalid value: integer `-1`, expected u16"},
      {"send_osc_message", R"({"host": "h", "port": 8000.5, "address": "/a", "args": []})", "port",
       "invalid type: floating point `8000.5`, expected u16"},
      {"send_osc_message", R"({"host": "h", "port": 8000, "address": "/a"})", "args", "missing field `args`"},
      {"send_osc_message", R"({"host": "h", "port": 8000, "address": "/a", "args": null})", "args",
       "invalid type: null, expected a sequence"},
      {"load_project_file", R"({"path": null})", "path", "invalid type: null, expected a string"},
      {"save_project_file", R"({"path": "p"})", "contents", "missing field `contents`"},
      // Asynchronous commands: accepted at once, refused from their task.
      {"send_dmx", R"({"sourceId": "serial-x", "universe": 1, "data": [0, 256]})", "data",
       "invalid value: integer `256`, expected u8"},
      {"send_dmx", R"({"sourceId": "serial-x", "universe": 1, "data": [-1]})", "data",
       "invalid value: integer `-1`, expected u8"},
      {"send_dmx", R"({"sourceId": "serial-x", "universe": 1, "data": ["a"]})", "data",
       "invalid type: string \"a\", expected u8"},
      {"send_dmx", R"({"sourceId": "serial-x", "universe": -1, "data": []})", "universe",
       "invalid value: integer `-1`, expected u32"},
      {"start_dmx_record", R"({"universe": 1})", "sourceId", "missing field `sourceId`"},
      {"analyze_audio_file", R"({"id": "a"})", "path", "missing field `path`"},
  };
  // The whole message is compared, so the wording of each reason is part of what is tested.
  for (const auto& c : cases) {
    auto r = call(c.command, c.json);
    ASSERT_FALSE(r.ok()) << c.command << " " << c.json;
    EXPECT_EQ(r.error(), refusal_prefix(c.key, c.command) + c.reason) << c.json;
  }
}

// None of these may be refused: null or absent optional fields, empty or partial objects, unknown
// keys, the upper bounds 65535 and 255, and a gate given as a four-element array. A body's own
// failure still counts as acceptance, since refused() only checks the prefix.
TEST(DispatchCommand, AcceptsNullAbsenceExtraKeysAndBoundaryValues) {
  struct Case {
    const char* command;
    const char* json;
  };
  const Case cases[] = {
      {"play_audio", R"({"deviceId": "d", "filePath": "f", "sessionId": "s", "volume": null, "compressor": {}})"},
      {"play_audio", R"({"deviceId": "d", "filePath": "f", "sessionId": "s", "offsetSecs": 1, "durationSecs": 2.5,
                        "volume": 1, "pan": -100, "isEnabled": true, "eqEnabled": false, "eq": {"mid": null},
                        "gateEnabled": true, "gate": [-40, 5, 50, 100], "compEnabled": true})"},
      {"update_audio_settings", R"({"sessionId": "s", "unknown": 1})"},
      {"send_osc_message", R"({"host": "127.0.0.1", "port": 65535, "address": "/a", "args": []})"},
      {"send_dmx", R"({"sourceId": "serial-x", "universe": 1, "data": [0, 255]})"},
      {"stop_dmx_record", R"({"state": 5})"},
  };
  for (const auto& c : cases) EXPECT_FALSE(refused(call(c.command, c.json))) << c.command << " " << c.json;
}

// Raw bytes are refused for greet, whose name field cannot be read from them, but are accepted by
// stop_dmx_record and get_available_hardware.
TEST(DispatchCommand, RawBytesAndNonObjectPayloads) {
  const std::vector<std::uint8_t> raw{0x7B, 0x7D};
  auto greet_raw = dispatch("greet", raw).answered->result;
  ASSERT_TRUE(refused(greet_raw));
  EXPECT_EQ(greet_raw.error(), refusal_prefix("name", "greet") + "the arguments are raw bytes, not a JSON object");
  EXPECT_FALSE(refused(dispatch("stop_dmx_record", raw).answered->result));
  EXPECT_FALSE(refused(dispatch("get_available_hardware", raw).answered->result));

  // JSON that is not an object: required keys are absent, optional ones none.
  EXPECT_EQ(call("play_audio", "[1, 2]").error(),
            refusal_prefix("deviceId", "play_audio") + "missing field `deviceId`");
  // A JSON string, like an array, reads as an object with every key absent.
  EXPECT_EQ(call("greet", "\"x\"").error(), refusal_prefix("name", "greet") + "missing field `name`");
}

// greet answers on the test's own thread, while stop_dmx_record answers from a different one.
TEST(DispatchCommand, SyncBodiesRunOnTheCallerAndAsyncOnesOnAWorker) {
  auto sync = dispatch("greet", Json::parse(R"({"name": "t"})"));
  EXPECT_TRUE(sync.answered->thread == std::this_thread::get_id());
  auto async = dispatch("stop_dmx_record", Json::object());
  EXPECT_TRUE(async.answered->thread != std::this_thread::get_id());
}

// A slow disk must hold neither the main thread nor a runtime worker, and two saves of one file
// must land in the order they were asked for even when the first is much longer.
TEST(DispatchCommand, FileCommandsRunOffTheCallerOneAtATimeInArrivalOrder) {
  namespace fs = std::filesystem;
  // The process id in the directory name keeps concurrent test runs from sharing files.
  const fs::path dir = fs::temp_directory_path() / ("pelmoran-order-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string show = (dir / "show.pelmd").string();
  std::mutex mutex;
  std::vector<std::string> answered;
  std::vector<std::thread::id> threads;
  std::promise<void> all;
  // The six sends below all answer through answer_as; the sixth answer fulfils `all`, which is set
  // only once.
  constexpr int kCalls = 6;
  // Answers come from worker threads, so the label, the error text of a failure and the thread are
  // appended under the mutex.
  auto answer_as = [&](std::string name) {
    return [&, name](Result<Json> r) {
      std::lock_guard lock(mutex);
      answered.push_back(name + (r.ok() ? "" : " " + r.error()));
      threads.push_back(std::this_thread::get_id());
      if (answered.size() == kCalls) all.set_value();
    };
  };
  auto send = [&](const std::string& command, Json args, std::string name) {
    CommandCall c{command, std::move(args), test_caller(), answer_as(std::move(name))};
    ASSERT_TRUE(dispatch_command(c));
  };
  // 32U << 20 is 33,554,432 bytes, so the first save takes far longer than the saves queued behind
  // it.
  const std::string big(32U << 20, 'b');
  send("save_project_file", Json{{"path", show}, {"contents", big}}, "big");
  send("load_project_file", Json{{"path", show}}, "load after big");
  send("save_project_file", Json{{"path", show}, {"contents", "small"}}, "small");
  send("save_project_file", Json{{"path", show}, {"contents", "last"}}, "last");
  send("load_project_file", Json{{"path", (dir / "missing.pelmd").string()}}, "missing");
  send("greet", Json{{"name", "x"}}, "greet");  // answered at once, ahead of the file work
  // Waits up to 30 s for all six answers before checking order.
  ASSERT_EQ(all.get_future().wait_for(30s), std::future_status::ready);
  // Taken once the last answer has let it go, so the worker is done with it before it goes.
  std::lock_guard lock(mutex);
  // greet comes first, then the file commands exactly in send order. The load of the missing file
  // carries the operating system's error text.
  EXPECT_EQ(answered,
            (std::vector<std::string>{"greet", "big", "load after big", "small", "last",
                                      "missing Failed to read project: No such file or directory (os error 2)"}));
  // Starts at 1 because answer 0 is greet's, given on the caller; every file answer must come from
  // another thread.
  for (std::size_t i = 1; i < threads.size(); ++i) EXPECT_NE(threads[i], std::this_thread::get_id()) << answered[i];
  std::ifstream file(show);
  const std::string saved(std::istreambuf_iterator<char>(file), {});
  // Only the last save's contents may remain. On failure it prints the size and the first 20 bytes
  // rather than up to 32 MiB.
  EXPECT_TRUE(saved == "last") << saved.size() << " bytes: " << saved.substr(0, 20);
  fs::remove_all(dir);
}

// The page sends a frame per change; the last one sent must be the last on the wire, however
// the runtime's workers pick the calls up.
TEST(DispatchCommand, SendDmxWritesGoOutInArrivalOrder) {
  // A simulated interface that records every message written to it. Its port name after "serial-"
  // forms the source id.
  enttec::testing::SimulatedInterface sim;
  const auto caller = test_caller();
  // Each index i travels as two data bytes, i / 256 and i % 256; 299 gives 1 and 43.
  constexpr int kCalls = 300;
  // Shared with the answers, which may still come in should the test stop early.
  auto failures = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < kCalls; ++i) {
    const Json args{{"sourceId", "serial-" + sim.port_name()}, {"universe", 1}, {"data", {i / 256, i % 256}}};
    // Only failures are counted; each callback holds its own reference to the shared counter.
    CommandCall call{"send_dmx", args, caller, [failures](const Result<Json>& r) {
                       if (!r.ok()) ++*failures;
                     }};
    ASSERT_TRUE(dispatch_command(call));
  }
  ASSERT_TRUE(sim.wait_for_messages(kCalls, 10s));
  EXPECT_EQ(failures->load(), 0);
  const auto messages = sim.messages();
  std::vector<int> order;
  order.reserve(messages.size());
  // The index is read back from data[1] and data[2] of each message; 1 and 43 give 299.
  for (const auto& m : messages) order.push_back(m.data[1] * 256 + m.data[2]);
  std::vector<int> expected(kCalls);
  std::iota(expected.begin(), expected.end(), 0);
  // The messages must read 0 through 299 in order, so no call overtook another.
  EXPECT_EQ(order, expected);
}

// A NUL byte would cut the name short at the operating system: "ok.pelmd\0.zzz" would load
// ok.pelmd, "nul.pelmd\0evil" would write nul.pelmd.
TEST(DispatchCommand, ANulByteInAPathOrDeviceIdIsRefusedBeforeAnythingIsTouched) {
  namespace fs = std::filesystem;
  // ok.pelmd is created so that a path cut short at the NUL would find a real file to load.
  const fs::path dir = fs::temp_directory_path() / ("pelmoran-nul-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "ok.pelmd") << "{}";
  const std::string folder = dir.string();
  // Built with std::string(1, '\0'), since a string literal would end at the NUL.
  auto with_nul = [](const std::string& before, const std::string& after) {
    return before + std::string(1, '\0') + after;
  };
  struct Case {
    const char* command;
    Json args;
    const char* key;
  };
  // Each case puts the NUL into exactly one field, and the refusal must name that field.
  const Case cases[] = {
      {"load_project_file", {{"path", with_nul(folder + "/ok.pelmd", ".zzz")}}, "path"},
      {"save_project_file", {{"path", with_nul(folder + "/nul.pelmd", "evil")}, {"contents", "x"}}, "path"},
      {"play_audio", {{"deviceId", with_nul("audio-out-0", "x")}, {"filePath", "f"}, {"sessionId", "s"}}, "deviceId"},
      {"play_audio",
       {{"deviceId", "audio-out-0"}, {"filePath", with_nul(folder + "/a.wav", ".mp3")}, {"sessionId", "s"}},
       "filePath"},
      {"analyze_audio_file", {{"id", "a"}, {"path", with_nul(folder + "/a.wav", "")}}, "path"},
      {"send_dmx",
       {{"sourceId", with_nul("serial-/dev/ttyUSB0", "x")}, {"universe", 1}, {"data", Json::array()}},
       "sourceId"},
      {"start_dmx_record", {{"sourceId", with_nul("serial-", "/dev/ttyS0")}, {"universe", 1}}, "sourceId"},
  };
  for (const auto& c : cases) {
    auto r = dispatch(c.command, c.args).answered->result;
    ASSERT_FALSE(r.ok()) << c.command;
    EXPECT_EQ(r.error(), refusal_prefix(c.key, c.command) + "contains a NUL byte") << c.command;
  }
  // The name left before the NUL was never written.
  EXPECT_FALSE(fs::exists(dir / "nul.pelmd"));
  fs::remove_all(dir);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// True under AddressSanitizer or ThreadSanitizer, as detected by the compiler's __SANITIZE_*
// macros.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Exhausted memory in a body is the command's failure answer, not an abort. Run in a forked
// child: its address space is capped just above what it uses, so a 200 MiB show cannot fit.
TEST(DispatchCommandDeathTest, ExhaustedMemoryIsAnErrorAnswer) {
  // Skipped in sanitized builds.
  if (kSanitized) GTEST_SKIP() << "sanitizers reserve more address space than the cap allows";
  namespace fs = std::filesystem;
  // The process id keeps concurrent runs apart; the file is removed after the child exits.
  const fs::path big = fs::temp_directory_path() / ("pelmoran-big-" + std::to_string(::getpid()) + ".pelmp");
  { std::ofstream create(big); }
  // 200U << 20 is 209,715,200 bytes of zeros, well beyond the 64 MiB headroom below.
  fs::resize_file(big, 200U << 20);  // sparse: costs no disk
  auto load_under_a_cap = [&] {
    // Everything the call needs besides the show's text (the runtime's worker threads, their
    // stacks) is set up before the cap, so only the load itself meets it.
    dispatch("greet", Json{{"name", "warm-up"}});
    // Loading a missing path runs the file-command route once before the cap, so its threads
    // already exist.
    dispatch("load_project_file", Json{{"path", big.string() + ".missing"}});
    // The first field of /proc/self/statm is the total program size in pages; times the page size,
    // plus 64 MiB, gives the address-space cap.
    std::ifstream status("/proc/self/statm");
    std::size_t pages = 0;
    status >> pages;
    // Soft and hard limits are set alike, so the child cannot raise the cap again.
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (64U << 20);
    rlimit limit{cap, cap};
    ::setrlimit(RLIMIT_AS, &limit);
    // Under the cap, reading the 200 MiB file must fail inside the body and come back as an error
    // answer.
    auto r = dispatch("load_project_file", Json{{"path", big.string()}}).answered->result;
    std::fprintf(stderr, "answer: %s\n", r.ok() ? "loaded" : r.error().c_str());
    // _Exit ends the child without destructors or atexit handlers; exit code 0 means the load
    // failed, as the test requires.
    std::_Exit(r.ok() ? 1 : 0);
  };
  // EXPECT_EXIT runs the lambda in a child process and matches its stderr against the expected
  // answer text.
  EXPECT_EXIT(load_under_a_cap(), ::testing::ExitedWithCode(0), "answer: Failed to read project: out of memory");
  fs::remove(big);
}

}  // namespace
}  // namespace pelmoran::dispatch
