// Process control for the page: end the program with a code, or start it anew. Main thread.
#include "platform/webview/plugins/plugin_args.h"
#include "platform/webview/plugins/plugins.h"
#include "platform/webview/plugins/table_plugin.h"

namespace pelmoran::webview {
namespace {

void exit_process(AppRuntime& app, std::string_view command, Invocation& call) {
  auto code = arg_optional_i32(call.args, "code", command);
  if (!code.ok()) return reply(call, std::move(code).take_error());
  reply(call, Json(nullptr));
  app.exit(code->value_or(0));
}

void restart(AppRuntime& app, std::string_view, Invocation& call) {
  reply(call, Json(nullptr));
  app.restart();
}

}  // namespace

PluginPtr make_process_plugin() {
  return std::make_unique<TablePlugin>("process",
                                       std::vector<TablePlugin::Row>{{"exit", exit_process}, {"restart", restart}});
}

}  // namespace pelmoran::webview
