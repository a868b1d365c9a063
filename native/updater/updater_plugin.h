// The desktop shell's "updater" plugin and the program restart of its "process" plugin, on top of
// UpdaterCommands.
//
// "plugin:updater|check" ({}): null when up to date, else the update record.
// "plugin:updater|download_and_install" ({onEvent, rid}): null once the update is installed.
// "download" and "install" on their own are not offered: the router answers "Command ... not found".
//
// Progress messages: the shell has no channel mechanism, and the page passes its "__CHANNEL__:<n>"
// text without attaching a handler, so the messages are logged at trace level and dropped.
//
// Threads: create and register on the main thread; the settings and version are read from the
// shell identity when the shell initialises the plugin. `handle` runs on the main thread and
// only reads the arguments; the blocking network work runs on the runtime's pool, which answers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/webview/plugin.h"
#include "platform/webview/plugins/plugins.h"
#include "updater/updater_settings.h"

namespace pelmoran::updater {

struct UpdaterLaunch {
  std::filesystem::path executable;  // resolved at start-up (webview::launch_options)
  std::vector<std::string> argv;     // argv[0] included
  Platform platform = this_platform();
  TransportOptions transport;
};

webview::PluginPtr make_updater_plugin(UpdaterLaunch launch);

// Flushes the C streams, then re-executes `executable` (the path resolved at start-up, so after an
// install the new program runs); returns only with the failure. Any thread.
webview::RestartProgram program_restart(std::filesystem::path executable, std::vector<std::string> argv);

}  // namespace pelmoran::updater
