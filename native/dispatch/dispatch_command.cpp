/*
 * Routes a call by name through the kCommands table to its body. A synchronous row runs at once on
 * the caller's thread inside run_guarded and is answered before dispatch_command returns. An
 * asynchronous row becomes a run_async task that owns the moved call; it is started through the
 * row's spawn function, or on the runtime pool when the row has none, and answers when its body
 * completes. Bodies read arguments through CommandArgs, stopping at the first failed read, and
 * reach shared state such as the DMX recorder state through the caller's ManagedState.
 */
#include "dispatch/dispatch_command.h"

#include <fmt/format.h>

#include <array>

#include "audio/audio_analysis.h"
#include "audio/playback_sessions.h"
#include "audio/stop_all_audio.h"
#include "dispatch/command_args.h"
#include "dispatch/command_guard.h"
#include "dmx/dmx_commands.h"
#include "hardware/hardware_discovery.h"
#include "osc/osc_sender.h"
#include "platform/core/result_macros.h"
#include "platform/runtime/runtime.h"
#include "show_files/project_files.h"

namespace pelmoran::dispatch {
namespace {

using SyncBody = Result<Json> (*)(const CommandArgs&, const CommandCaller&);
using AsyncBody = runtime::Task<Result<Json>> (*)(const CommandArgs&, const CommandCaller&);

// dispatch_command checks async first, so sync is only used when async is null; each row in
// kCommands sets exactly one of the two.
struct CommandRow {
  std::string_view name;
  std::string_view what_failed;  // the start of the answer when the body throws
  SyncBody sync = nullptr;
  AsyncBody async = nullptr;
  // Where an asynchronous call starts when it must not simply take any free worker.
  void (*spawn)(runtime::Task<> task) = nullptr;
};

// A frame sent later must reach the interface later: the last frame on the wire is the last sent.
void spawn_on_dmx_lane(runtime::Task<> task) { dmx::send_dmx_lane().spawn(std::move(task)); }

// File work waits on the disk, which may be a slow stick or a share: on a thread of its own, so it
// holds neither the main thread (every cue press passes there) nor a runtime worker. Its bodies
// never suspend, so the thread takes one call at a time in arrival order: two saves of one file
// land in the order they were asked for, and a load after a save reads what was saved.
void spawn_on_file_thread(runtime::Task<> task) {
  // Created on the first file command; a function-local static is initialised only once even when
  // two calls reach here together.
  static auto* thread = new runtime::DedicatedThread;  // never destroyed: a save may run at exit
  thread->spawn(std::move(task));
}

// Maps a finished void result to a JSON null answer, or passes its error on unchanged.
Result<Json> null_answer(Result<void> done) {
  if (!done.ok()) return std::move(done).take_error();
  return Json(nullptr);
}

// The eight live settings, read in the order the page's arguments are listed.
Result<audio::AudioSettings> read_audio_settings(const CommandArgs& args) {
  audio::AudioSettings s;
  // Each PELMORAN_TRY returns the first failing read, so later settings are not read; a setting
  // the page leaves out stays an empty optional.
  PELMORAN_TRY(s.volume, args.optional_f32("volume"));
  PELMORAN_TRY(s.pan, args.optional_f32("pan"));
  PELMORAN_TRY(s.is_enabled, args.optional_bool("isEnabled"));
  PELMORAN_TRY(s.eq_enabled, args.optional_bool("eqEnabled"));
  PELMORAN_TRY(s.eq, args.optional_eq());
  PELMORAN_TRY(s.gate_enabled, args.optional_bool("gateEnabled"));
  PELMORAN_TRY(s.gate, args.optional_gate());
  PELMORAN_TRY(s.comp_enabled, args.optional_bool("compEnabled"));
  return s;
}

template <class T>
Result<std::shared_ptr<T>> managed(const CommandCaller& caller, std::string_view command) {
  // A caller without any state gives the same error as state that does not hold T.
  std::shared_ptr<T> value = caller.state ? caller.state->get<T>() : nullptr;
  if (!value) return make_error(fmt::format("state not managed for command `{}`", command));
  return value;
}

Result<Json> run_greet(const CommandArgs& args, const CommandCaller&) {
  PELMORAN_TRY(auto name, args.text("name"));
  return Json(greet(name));
}

Result<Json> run_play_audio(const CommandArgs& args, const CommandCaller& caller) {
  PELMORAN_TRY(auto device_id, args.os_name("deviceId"));
  PELMORAN_TRY(auto file_path, args.os_name("filePath"));
  PELMORAN_TRY(auto session_id, args.text("sessionId"));
  PELMORAN_TRY(auto offset, args.optional_f64("offsetSecs"));
  PELMORAN_TRY(auto duration, args.optional_f64("durationSecs"));
  PELMORAN_TRY(auto settings, read_audio_settings(args));
  // All arguments, settings included, are read and checked before play_audio runs, so a bad
  // argument starts nothing.
  return null_answer(audio::play_audio(caller.app, std::move(device_id), std::move(file_path), std::move(session_id),
                                       offset, duration, std::move(settings)));
}

Result<Json> run_stop_all_audio(const CommandArgs&, const CommandCaller&) {
  audio::stop_all_audio();
  return Json(nullptr);
}

Result<Json> run_update_audio_settings(const CommandArgs& args, const CommandCaller&) {
  PELMORAN_TRY(auto session_id, args.text("sessionId"));
  PELMORAN_TRY(auto settings, read_audio_settings(args));
  return null_answer(audio::update_audio_settings(std::move(session_id), std::move(settings)));
}

runtime::Task<Result<Json>> run_load_project_file(const CommandArgs& args, const CommandCaller&) {
  // PELMORAN_CO_TRY is the coroutine form: it co_returns the failed read as the answer.
  PELMORAN_CO_TRY(auto path, args.os_name("path"));
  PELMORAN_CO_TRY(auto text, show_files::load_project_file(path));
  co_return Json(std::move(text));
}

runtime::Task<Result<Json>> run_save_project_file(const CommandArgs& args, const CommandCaller&) {
  PELMORAN_CO_TRY(auto path, args.os_name("path"));
  PELMORAN_CO_TRY(auto contents, args.text("contents"));
  co_return null_answer(show_files::save_project_file(path, contents));
}

Result<Json> run_send_osc_message(const CommandArgs& args, const CommandCaller&) {
  PELMORAN_TRY(auto host, args.text("host"));
  PELMORAN_TRY(auto port, args.u16("port"));
  PELMORAN_TRY(auto address, args.text("address"));
  PELMORAN_TRY(auto osc_args, args.osc_args("args"));
  return null_answer(osc::send_osc_message(std::move(host), port, std::move(address), osc_args));
}

runtime::Task<Result<Json>> run_analyze_audio_file(const CommandArgs& args, const CommandCaller& caller) {
  PELMORAN_CO_TRY(auto id, args.text("id"));
  PELMORAN_CO_TRY(auto path, args.os_name("path"));
  // The window handle is passed rather than the application handle, unlike play_audio.
  co_return co_await audio::analyze_audio_file_on_pool(caller.window, std::move(id), std::move(path));
}

runtime::Task<Result<Json>> run_get_available_hardware(const CommandArgs&, const CommandCaller&) {
  co_return co_await hardware::get_available_hardware();
}

struct DmxTarget {
  std::string source_id;
  std::uint32_t universe = 0;
};

Result<DmxTarget> read_dmx_target(const CommandArgs& args) {
  DmxTarget target;
  PELMORAN_TRY(target.source_id, args.os_name("sourceId"));
  PELMORAN_TRY(target.universe, args.u32("universe"));
  return target;
}

runtime::Task<Result<Json>> run_send_dmx(const CommandArgs& args, const CommandCaller& caller) {
  PELMORAN_CO_TRY(auto target, read_dmx_target(args));
  PELMORAN_CO_TRY(auto data, args.bytes("data"));
  // The state is looked up after the arguments, so a bad argument is reported even where no
  // recorder state is managed.
  PELMORAN_CO_TRY(auto state, managed<dmx::DmxRecorderState>(caller, "send_dmx"));
  co_return null_answer(dmx::send_dmx(target.source_id, target.universe, data, *state));
}

runtime::Task<Result<Json>> run_start_dmx_record(const CommandArgs& args, const CommandCaller& caller) {
  PELMORAN_CO_TRY(auto target, read_dmx_target(args));
  PELMORAN_CO_TRY(auto state, managed<dmx::DmxRecorderState>(caller, "start_dmx_record"));
  // The state pointer is moved into start_dmx_record, so this body keeps no reference of its own
  // to it.
  co_return null_answer(
      co_await dmx::start_dmx_record(std::move(target.source_id), target.universe, std::move(state), caller.app));
}

runtime::Task<Result<Json>> run_stop_dmx_record(const CommandArgs&, const CommandCaller& caller) {
  PELMORAN_CO_TRY(auto state, managed<dmx::DmxRecorderState>(caller, "stop_dmx_record"));
  PELMORAN_CO_TRY(auto report, co_await dmx::stop_dmx_record(std::move(state)));
  co_return Json(std::move(report));
}

// Holds twelve rows, one per command name; rows without a spawn function run on the runtime pool.
constexpr std::array<CommandRow, 12> kCommands{{
    {"greet", "Failed to greet", run_greet, nullptr},
    {"play_audio", "Failed to play audio", run_play_audio, nullptr},
    {"stop_all_audio", "Failed to stop audio", run_stop_all_audio, nullptr},
    {"update_audio_settings", "Failed to update audio settings", run_update_audio_settings, nullptr},
    {"analyze_audio_file", "Failed to analyze audio", nullptr, run_analyze_audio_file},
    {"load_project_file", show_files::kLoadFailed, nullptr, run_load_project_file, spawn_on_file_thread},
    {"save_project_file", show_files::kSaveFailed, nullptr, run_save_project_file, spawn_on_file_thread},
    {"send_osc_message", "Failed to send OSC message", run_send_osc_message, nullptr},
    {"get_available_hardware", "Failed to list hardware", nullptr, run_get_available_hardware},
    {"send_dmx", "Failed to send DMX", nullptr, run_send_dmx, spawn_on_dmx_lane},
    {"start_dmx_record", "Failed to start DMX recording", nullptr, run_start_dmx_record},
    {"stop_dmx_record", "Failed to stop DMX recording", nullptr, run_stop_dmx_record},
}};

// Owns the whole call for the task's lifetime; arguments are read on the worker.
runtime::Task<> run_async(CommandCall call, const CommandRow& row) {
  // CommandArgs keeps a reference to call.payload, which lives in this coroutine frame because
  // call is taken by value; it stays valid until the task ends.
  CommandArgs args(call.payload, call.name);
  Result<Json> result =
      co_await run_guarded_async(row.name, row.what_failed, [&] { return row.async(args, call.caller); });
  // The answer is sent after the guarded run, so a throwing body still answers exactly once.
  call.answer(std::move(result));
}

}  // namespace

// The body of "greet": the name is placed into a fixed greeting.
std::string greet(const std::string& name) { return fmt::format("Hello, {}! You've been greeted from Vesk!", name); }

bool dispatch_command(CommandCall& call) {
  const CommandRow* row = nullptr;
  // The scan has no break, so if a name were listed twice, the later row would win.
  for (const auto& candidate : kCommands)
    if (candidate.name == call.name) row = &candidate;
  // Returns before anything is moved, so an unknown name leaves the call intact.
  if (row == nullptr) return false;

  if (row->async != nullptr) {
    // run_async takes the call by value, so from here on the caller's CommandCall is left
    // moved-from.
    auto task = run_async(std::move(call), *row);
    if (row->spawn != nullptr)
      row->spawn(std::move(task));
    else
      runtime::spawn(std::move(task));
    return true;
  }
  CommandArgs args(call.payload, call.name);
  // The body runs here on the calling thread, and any exception becomes the failure text.
  Result<Json> result = run_guarded(row->name, row->what_failed, [&] { return row->sync(args, call.caller); });
  // Moving the callback out leaves call without one, so no second answer can go through
  // call.answer.
  CommandAnswer answer = std::move(call.answer);
  answer(std::move(result));
  return true;
}

}  // namespace pelmoran::dispatch
