/*
 * Wires and starts the application. run_with registers the setup hook, the DMX recorder state, the
 * five framework plugins and the dispatcher with the app builder. It then builds the application
 * context on a named thread with its own stack size, installs an admission filter from that
 * context's command authority, builds the app and runs it. Any failure before running prints one
 * line, waits briefly for standard error, and ends the process without unwinding. setup_app runs
 * inside the built app: it sets the menu, prepares the data folder, logger and app handle, then
 * starts audio preparation.
 */
#include "app/run.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "access/call_admission.h"
#include "app/startup_thread.h"
#include "audio/playback_sessions.h"
#include "dispatch/command_call.h"
#include "dispatch/dispatch_command.h"
#include "dmx/dmx_commands.h"
#include "log_sink/app_handle_slot.h"
#include "log_sink/file_logger.h"
#include "platform/assets/page_assets.h"
#include "platform/audio_output/backend.h"
#include "platform/console/console_output.h"
#include "platform/core/result_macros.h"
#include "platform/webview/plugins/plugins.h"
#include "updater/updater_plugin.h"

namespace pelmoran::app {
namespace {

using webview::PredefinedItem;

// How long a failed start waits for its last line to reach a slow standard error.
constexpr std::chrono::milliseconds kExitDrainLimit{500};

// std::_Exit runs no atexit handlers or destructors, so the bounded drain is the only chance for
// the failure line to be written. The drain's result is ignored either way.
[[noreturn]] void fail_startup(const std::string& message) {
  console::print_failure_line(message);
  (void)console::drain(kExitDrainLimit);
  std::_Exit(kStartupFailureStatus);
}

assets::EmbeddedAssetSet page_asset_set() {
  // The page assets and their CSP script hash, with the last member left empty.
  return assets::EmbeddedAssetSet{&assets::page_asset_table(), std::string(assets::page_csp_script_hash()), {}};
}

// The shell's call, in the dispatcher's form; the answer goes straight back to the shell.
bool dispatch(webview::Invocation& call) {
  // The arguments are moved into the payload, so the call no longer holds them.
  dispatch::CommandCall command{call.name, dispatch::CommandPayload(std::move(call.args)),
                                dispatch::CommandCaller{call.app, call.window, call.state}, call.answer};
  if (dispatch::dispatch_command(command)) return true;
  // When the dispatcher does not take the call, the arguments are moved back from the payload, so
  // the shell still has them when this returns false.
  call.args = std::get<Json>(std::move(command.payload));
  return false;
}

}  // namespace

// The stack size and the context builder are in StartupSeams, so run_with can be given other ones
// than these defaults.
StartupSeams default_startup_seams() { return StartupSeams{kStartupStackBytes, manifest::build_app_context}; }

webview::Admission framework_admission(std::shared_ptr<const access::CommandAuthority> authority) {
  return [admit = access::make_call_admitter(std::move(authority))](const webview::CallSource& source,
                                                                    std::string_view command) {
    // A call from the local page is checked as local; any other is checked as remote under the
    // page URL.
    const auto origin = source.local ? access::CallOrigin::local() : access::CallOrigin::remote(source.url);
    const auto admission = admit({command, origin, source.window_label, source.webview_label});
    // Both ToPlugin and ToDispatcher admit the call; only NotAllowed stops it.
    return admission.route != access::AdmissionRoute::NotAllowed;
  };
}

void app_context_thread_body(Result<manifest::AppContext>& slot, const assets::EmbeddedAssetSet& asset_set,
                             const StartupSeams& seams) {
  // An exception from the builder becomes an error in the slot, so run_with reports it through
  // fail_startup like any other failed build.
  try {
    slot = seams.build_context(asset_set);
  } catch (const std::exception& e) {
    slot = make_error(e.what());
  }
}

std::vector<webview::PluginPtr> framework_plugins(const webview::LaunchOptions& launch) {
  // Added in the same order as the plugin manifests: dialog, opener, os, process, updater.
  std::vector<webview::PluginPtr> plugins;
  plugins.push_back(webview::make_dialog_plugin());
  plugins.push_back(webview::make_opener_plugin(webview::OpenerOptions{}));
  plugins.push_back(webview::make_os_plugin());
  // The restart and the install share the path resolved at start-up, so a restart after an
  // install runs the new program.
  plugins.push_back(webview::make_process_plugin(updater::program_restart(launch.executable, launch.args)));
  // The updater gets the same executable and arguments as the process plugin's restart.
  updater::UpdaterLaunch updater_launch;
  updater_launch.executable = launch.executable;
  updater_launch.argv = launch.args;
#ifdef PELMORAN_AUTOMATION
  // End-to-end tests run the update service on loopback with the run's own certificate; the
  // automation build's update endpoint is that service (CMakePresets.json).
  if (const char* certificate = std::getenv("PELMORAN_AUTOMATION_TRUSTED_CERT"); certificate && *certificate)
    updater_launch.transport.ca_file = certificate;
#endif
  plugins.push_back(updater::make_updater_plugin(std::move(updater_launch)));
  return plugins;
}

void run(int argc, char** argv) { run_with(default_startup_seams(), webview::launch_options(argc, argv)); }

void run_with(const StartupSeams& seams, webview::LaunchOptions launch) {
  webview::AppBuilder builder;
  builder.setup(setup_app);
  builder.manage(dmx::make_dmx_recorder_state());
  for (auto& plugin : framework_plugins(launch)) builder.plugin(std::move(plugin));
  builder.invoke_handler(dispatch);

  const assets::EmbeddedAssetSet asset_set = page_asset_set();
  // Starts as an error, so a thread that never assigns the slot still ends in a failure report
  // rather than a missing context.
  Result<manifest::AppContext> context = make_error("the application context thread did not finish");
  auto started = run_on_named_thread("app-context", seams.manifest_stack_bytes,
                                     [&] { app_context_thread_body(context, asset_set, seams); });
  // Two separate failures: the thread could not be started, or it ran and the build failed.
  if (!started.ok()) fail_startup("failed to spawn the 8 MiB application context thread: " + started.error());
  if (!context.ok()) fail_startup("failed to create the generated application context: " + context.error());
  // Needs the built context, so it can only come after the thread and the error check.
  builder.admission(framework_admission(context->authority));

  // The launch options are moved into the app and not used again here.
  auto app = builder.build(manifest::shell_identity(*context), std::move(launch));
  if (!app.ok()) fail_startup("error while running the application: " + app.error());
  (*app)->run();
}

Result<webview::Menu> application_menu() {
  // The application submenu comes first, then Edit. Any submenu failure returns from
  // application_menu at once.
  PELMORAN_TRY(auto app_menu,
               webview::make_submenu("Pelmoran Design", true,
                                     {PredefinedItem::Hide, PredefinedItem::HideOthers, PredefinedItem::ShowAll,
                                      PredefinedItem::Separator, PredefinedItem::Quit}));
  PELMORAN_TRY(
      auto edit_menu,
      webview::make_submenu("Edit", true,
                            {PredefinedItem::Undo, PredefinedItem::Redo, PredefinedItem::Separator, PredefinedItem::Cut,
                             PredefinedItem::Copy, PredefinedItem::Paste, PredefinedItem::SelectAll}));
  return webview::make_menu({std::move(app_menu), std::move(edit_menu)});
}

Result<void> setup_app(webview::AppRuntime& app) {
  PELMORAN_TRY(auto menu, application_menu());
  // A menu failure ends setup with that error; the later steps do not run.
  if (auto set = app.set_menu(menu); !set.ok()) return set;
  auto resolved = app.app_data_dir();
  // Without an app data folder, the current directory is used instead.
  const std::filesystem::path folder = resolved.ok() ? std::move(resolved).value() : std::filesystem::path(".");
  std::error_code ignored;
  // Errors from creating the folder, and the results of the logger and handle calls below, are
  // ignored, so setup goes on without them.
  std::filesystem::create_directories(folder, ignored);
  (void)log_sink::init_logger(folder);
  (void)log_sink::store_app_handle(app.handle());
  // Lists the audio devices and opens their outputs now, so the show's first cue on each device
  // finds its output open and settled.
  audio_output::audio_host().list_in_background();
  audio::prepare_playback();
  return {};
}

}  // namespace pelmoran::app
