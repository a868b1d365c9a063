// The application builder: setup hook, managed state, plugins (initialised in the order added),
// the application's command handler and the admission step of framework commands; `build` turns
// it and the shell identity into the application, whose `run` owns the calling (main) thread until the
// last window closes, and then ends the process. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/managed_state.h"
#include "platform/core/result.h"
#include "platform/webview/invocation.h"
#include "platform/webview/plugin.h"
#include "platform/webview/shell_identity.h"

namespace pelmoran::webview {

// Called once on the main thread after the main window exists. An error ends the process.
using SetupHook = std::function<Result<void>(AppRuntime&)>;
// Called on the main thread once the event loop has ended (window closed, Quit, SIGTERM or SIGINT,
// an exit asked for) and before a restart, just before the process ends or is replaced.
using ExitHook = std::function<void()>;

struct LaunchOptions {
  std::vector<std::string> args;     // the process's arguments, argv[0] first
  std::filesystem::path executable;  // resolved at start-up, so a restart finds the program
  bool automation = false;           // let WebKitWebDriver drive the window (automation build only)
};

// The process's arguments and its executable (resolved now, so a restart after the file was
// replaced still finds the program). "--automation" is recognised only by the automation build.
LaunchOptions launch_options(int argc, char** argv);

class App {
 public:
  virtual ~App() = default;
  // Runs the event loop; when the last window has closed the process ends with the exit code
  // asked for (0 by default), after the exit hook and without waiting for other threads. SIGTERM
  // and SIGINT close the window as a close that asks nothing does.
  [[noreturn]] void run() {
    run_impl();
    __builtin_unreachable();
  }

 protected:
  [[noreturn]] virtual void run_impl() = 0;
};

// Everything the builder collected, handed to the toolkit backend.
struct AppParts {
  SetupHook setup;
  ExitHook before_exit;
  std::shared_ptr<ManagedState> state = std::make_shared<ManagedState>();
  std::vector<PluginPtr> plugins;
  CommandHandler handler;
  Admission admission = [](const CallSource&, std::string_view) { return true; };
};

class AppBuilder {
 public:
  AppBuilder& setup(SetupHook hook);
  AppBuilder& before_exit(ExitHook hook);
  // One value per type; a second value of the same type is dropped.
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    parts_.state->manage(std::move(value));
    return *this;
  }
  AppBuilder& plugin(PluginPtr plugin);
  AppBuilder& invoke_handler(CommandHandler handler);
  // Replaces the admission step in front of framework commands (default: admit every call).
  AppBuilder& admission(Admission admission);
  // Fails when the toolkit cannot start (for example without a display).
  Result<std::unique_ptr<App>> build(ShellIdentity identity, LaunchOptions launch);

 private:
  AppParts parts_;
};

}  // namespace pelmoran::webview
