// Process start-up: `run` configures the application builder (setup hook, the DMX state as
// managed state, the plugins in their order (framework_plugins), the command handler), builds the application context
// on an 8 MiB start-up thread, then builds and runs the application. `setup_app` is the setup
// hook: menu, data folder, log sink, APP_HANDLE. Main thread; `run` never returns.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "manifest/app_context.h"
#include "platform/webview/app_builder.h"
#include "platform/webview/invocation.h"
#include "platform/webview/plugin.h"

namespace pelmoran::app {

// Exit status of every start-up failure.
inline constexpr int kStartupFailureStatus = 101;

// What tests may replace to force each start-up failure.
struct StartupSeams {
  std::size_t manifest_stack_bytes;
  std::function<Result<manifest::AppContext>(const assets::EmbeddedAssetSet&)> build_context;
};
StartupSeams default_startup_seams();

// The admission step in front of every framework command: the call is admitted when the command
// authority grants it to the calling page, window and webview.
webview::Admission framework_admission(std::shared_ptr<const access::CommandAuthority> authority);

// The framework plugins in their order: dialogs, opener, os, process, updater. Main thread.
std::vector<webview::PluginPtr> framework_plugins(const webview::LaunchOptions& launch);

[[noreturn]] void run(int argc, char** argv);
[[noreturn]] void run_with(const StartupSeams& seams, webview::LaunchOptions launch);

// The application menu: "Pelmoran Design" (Hide, Hide Others, Show All, separator, Quit) and
// "Edit" (Undo, Redo, separator, Cut, Copy, Paste, Select All).
Result<webview::Menu> application_menu();
Result<void> setup_app(webview::AppRuntime& app);

// The body of the start-up thread: builds the context into `slot`.
void app_context_thread_body(Result<manifest::AppContext>& slot, const assets::EmbeddedAssetSet& asset_set,
                             const StartupSeams& seams);

}  // namespace pelmoran::app
