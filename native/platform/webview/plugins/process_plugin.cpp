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

void restart(const RestartProgram& restart_program, AppRuntime& app, Invocation& call) {
  if (!restart_program) {
    reply(call, Json(nullptr));
    app.restart();
    return;
  }
  // Only a failed restart answers: a successful one replaces the process, page and all.
  auto restarted = restart_program();
  reply(call, restarted.ok() ? Result<Json>(Json(nullptr)) : Result<Json>(std::move(restarted).take_error()));
}

}  // namespace

PluginPtr make_process_plugin(RestartProgram restart_program) {
  return std::make_unique<TablePlugin>("process",
                                       std::vector<TablePlugin::Row>{
                                           {"exit", exit_process},
                                           {"restart", [restart_program = std::move(restart_program)](
                                                           AppRuntime& app, std::string_view,
                                                           Invocation& call) { restart(restart_program, app, call); }},
                                       });
}

}  // namespace pelmoran::webview
