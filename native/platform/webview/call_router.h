// The admission path of one page call, independent of the toolkit: application commands (any name
// not beginning with "plugin:") from the application's own page go to the command handler;
// framework commands pass the admission step and then go to the plugin named between "plugin:"
// and "|". Every refusal answers the call with its text; an exception on the way answers
// "Command {} failed: {}" instead of ending the process. Main thread.
#pragma once

#include <string_view>
#include <vector>

#include "platform/webview/invocation.h"
#include "platform/webview/plugin.h"

namespace pelmoran::webview {

struct Routes {
  const Admission& admission;
  const CommandHandler& handler;
  const std::vector<PluginPtr>& plugins;
};

void route_call(Invocation call, const Routes& routes);

}  // namespace pelmoran::webview
