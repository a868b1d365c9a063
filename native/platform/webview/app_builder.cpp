/*
 * Collects the builder's parts by moving each in, and reads launch options from argv and /proc. On
 * build it puts the core plugins ahead of the application's plugins and hands everything to the
 * backend's create_app.
 */
#include "platform/webview/app_builder.h"

#include "platform/webview/backend.h"
#include "platform/webview/plugins/core_plugins.h"

namespace pelmoran::webview {

LaunchOptions launch_options(int argc, char** argv) {
  LaunchOptions launch;
  for (int i = 0; i < argc; ++i) launch.args.emplace_back(argv[i]);
  std::error_code ec;
  launch.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When /proc/self/exe cannot be read, argv[0] is made absolute against the current directory;
  // with argc of 0 the executable stays empty.
  if (ec && argc > 0) launch.executable = std::filesystem::absolute(argv[0], ec);
#ifdef PELMORAN_AUTOMATION
  for (const std::string& arg : launch.args)
    if (arg == "--automation") launch.automation = true;
#endif
  return launch;
}

// Each setter replaces any earlier value of its part; only plugin() appends.
AppBuilder& AppBuilder::setup(SetupHook hook) {
  parts_.setup = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::before_exit(ExitHook hook) {
  parts_.before_exit = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::plugin(PluginPtr plugin) {
  parts_.plugins.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  parts_.handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::admission(Admission admission) {
  parts_.admission = std::move(admission);
  return *this;
}

// Moves parts_ out, leaving the builder's own parts moved-from after the call.
Result<std::unique_ptr<App>> AppBuilder::build(ShellIdentity identity, LaunchOptions launch) {
  // The framework's own namespaces come before the application's plugins.
  std::vector<PluginPtr> plugins = make_core_plugins();
  // Application plugins are appended after the core ones, keeping their order of addition.
  for (PluginPtr& p : parts_.plugins) plugins.push_back(std::move(p));
  parts_.plugins = std::move(plugins);
  return create_app(std::move(parts_), std::move(identity), std::move(launch));
}

}  // namespace pelmoran::webview
