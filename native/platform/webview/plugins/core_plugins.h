// The framework's own namespaces: "app" (name, version, identifier), "window" (fullscreen query
// and change) and "event" (listen, unlisten, emit, emit_to). Main thread.
#pragma once

#include <vector>

#include "platform/webview/plugin.h"

namespace pelmoran::webview {

std::vector<PluginPtr> make_core_plugins();

}  // namespace pelmoran::webview
