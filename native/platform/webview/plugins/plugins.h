// The framework plugins the application registers, in its order: dialogs, opener, operating-system
// information, process control (start-up adds the updater plugin, updater/updater_plugin.h, after
// them). Each is created with its default settings; the opener can route qualifying link clicks of
// the page to its "open_url" command. Main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/webview/plugin.h"

namespace pelmoran::webview {

struct OpenerOptions {
  // A primary click (no Meta/Alt) on an http(s)/mailto/tel link with target "_blank", or with
  // Ctrl or Shift held, goes to "plugin:opener|open_url" instead of navigating the page.
  bool open_links_on_click = true;
  // Addresses "open_url" accepts: shell-style patterns.
  std::vector<std::string> url_patterns = {"mailto:*", "tel:*", "http://*", "https://*"};
};

// "open", "save", "message": the toolkit's file chooser and message dialog, modal on the window.
PluginPtr make_dialog_plugin();
// "open_url", "reveal_item_in_dir": the desktop's default handlers.
PluginPtr make_opener_plugin(OpenerOptions options = {});
// "arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version".
PluginPtr make_os_plugin();
// Starts the program anew in place of this process; returns only with the failure.
using RestartProgram = std::function<Result<void>()>;
// "exit" (with "code"), "restart". With `restart`, "restart" runs it and answers only its failure;
// without, it answers and then calls AppRuntime::restart.
PluginPtr make_process_plugin(RestartProgram restart = {});

}  // namespace pelmoran::webview
