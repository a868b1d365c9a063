// Process control for the page: end the program with a code, or start it anew. Main thread.
#include "platform/webview/plugins/plugin_args.h"
#include "platform/webview/plugins/plugins.h"
#include "platform/webview/plugins/table_plugin.h"

namespace pelmoran::webview {
namespace {

class ProcessPlugin : public Plugin {
 public:
  explicit ProcessPlugin(RestartProgram restart) : restart_(std::move(restart)) {}

 protected:
  std::string_view name_impl() const override { return "process"; }
  void initialize_impl(AppRuntime& app) override { app_ = &app; }
  bool handle_impl(std::string_view command, Invocation& call) override {
    if (command == "exit") {
      exit_process(command, call);
      return true;
    }
    if (command == "restart") {
      restart(call);
      return true;
    }
    return false;
  }

 private:
  void exit_process(std::string_view command, Invocation& call) {
    auto code = arg_optional_i32(call.args, "code", command);
    if (!code.ok()) return reply(call, std::move(code).take_error());
    reply(call, Json(nullptr));
    app_->exit(code->value_or(0));
  }

  void restart(Invocation& call) {
    if (!restart_) {
      reply(call, Json(nullptr));
      app_->restart();
      return;
    }
    // Only a failed restart answers: a successful one replaces the process, page and all.
    auto restarted = restart_();
    reply(call, restarted.ok() ? Result<Json>(Json(nullptr)) : Result<Json>(std::move(restarted).take_error()));
  }

  RestartProgram restart_;
  AppRuntime* app_ = nullptr;
};

}  // namespace

PluginPtr make_process_plugin(RestartProgram restart) { return std::make_unique<ProcessPlugin>(std::move(restart)); }

}  // namespace pelmoran::webview
