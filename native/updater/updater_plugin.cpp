/*
 * Builds the shell's "updater" plugin. A command table routes "check" and "download_and_install"
 * to methods that check the page's arguments on the calling thread, then hand the blocking work to
 * a runtime task. Each task holds its own shared pointer to UpdaterCommands and sends the answer
 * when it finishes. The commands object is created only in initialize_impl, from the identity's
 * "updater" settings. If those settings cannot be read, the reason is kept, and each command that
 * gets past its argument checks answers with it. program_restart wraps restart_program as the
 * shell's restart callback.
 */
#include "updater/updater_plugin.h"

#include <fmt/format.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

#include "platform/logging/log.h"
#include "platform/runtime/runtime.h"
#include "platform/webview/plugins/plugin_args.h"
#include "platform/webview/plugins/table_plugin.h"
#include "updater/download_log.h"
#include "updater/program_restart.h"
#include "updater/updater_commands.h"

namespace pelmoran::updater {
namespace {

constexpr std::string_view kLogTarget = "pelmoran::updater";
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

using webview::Invocation;
using webview::reply;

// Turns a finished install into the page's answer: the error unchanged, or null on success.
Result<Json> answer_of(Result<void> done) {
  if (!done.ok()) return std::move(done).take_error();
  return Json(nullptr);
}

class UpdaterPlugin : public webview::TablePlugin {
 public:
  explicit UpdaterPlugin(UpdaterLaunch launch)
      : TablePlugin("updater",
                    {
                        {"check", [this](webview::AppRuntime&, std::string_view, Invocation& call) { check(call); }},
                        {"download_and_install", [this](webview::AppRuntime&, std::string_view command,
                                                        Invocation& call) { download_and_install(command, call); }},
                    }),
        launch_(std::move(launch)) {}

 protected:
  // Until the shell runs this, commands_ is null, so a call made earlier gets configured()'s
  // generic message.
  void initialize_impl(webview::AppRuntime& app) override {
    TablePlugin::initialize_impl(app);
    const auto& identity = app.identity();
    const Json settings = webview::arg_value(identity.plugins, "updater");
    auto read = read_updater_settings(settings);
    if (!read.ok()) {
      // The program still runs without updates; every updater call answers why.
      unconfigured_ = fmt::format("The updater is not configured: {}", read.error());
      logging::error(kLogTarget, "{}", unconfigured_);
      return;
    }
    commands_ =
        std::make_shared<UpdaterCommands>(UpdaterStartup{std::move(read).value(), identity.version, launch_.executable,
                                                         launch_.argv, launch_.platform, launch_.transport});
  }

 private:
  // When commands_ is absent, this replies with the stored reason, or the generic text if
  // initialisation never ran, and returns false; callers then return at once without replying
  // again.
  bool configured(Invocation& call) {
    if (commands_) return true;
    reply(call, make_error(unconfigured_.empty() ? "The updater is not configured" : unconfigured_));
    return false;
  }

  void check(Invocation& call) {
    if (!configured(call)) return;
    // The task copies the shared pointer and moves the answer out of the invocation, so nothing in
    // call is used after this method returns.
    runtime::spawn([commands = commands_, answer = std::move(call.answer)] {
      auto found = commands->check();
      if (!found.ok()) logging::warn(kLogTarget, "update check failed: {}", found.error());
      answer(std::move(found));
    });
  }

  void download_and_install(std::string_view command, Invocation& call) {
    auto channel = webview::arg_text(call.args, "onEvent", command);
    if (!channel.ok()) return reply(call, std::move(channel).take_error());
    // "__CHANNEL__:3" passes; a bare "3" is refused, quoted through Json::dump so the page sees it
    // as a JSON string.
    if (!channel->starts_with(kChannelPrefix))
      return reply(call, make_error(fmt::format("invalid args `onEvent` for command `{}`: expected a channel, got {}",
                                                command, Json(*channel).dump())));
    auto rid = webview::arg_u64(call.args, "rid", command);
    if (!rid.ok()) return reply(call, std::move(rid).take_error());
    // Pending rids are 32-bit, so a larger number cannot name one. Refusing it here keeps the cast
    // below from wrapping: 4294967296 would otherwise become rid 0.
    if (*rid > std::numeric_limits<std::uint32_t>::max())
      return reply(call, make_error(fmt::format("No pending update with id {}", *rid)));
    // Arguments are checked first, so malformed arguments get the argument error even when the
    // updater is unconfigured.
    if (!configured(call)) return;
    runtime::spawn([commands = commands_, rid = static_cast<std::uint32_t>(*rid), channel = *channel,
                    answer = std::move(call.answer)] {
      // Progress goes to a trace-level log sink. Passing it through std::ref makes the
      // std::function refer to this object instead of copying it, and the object lives until the
      // install call returns.
      DownloadProgressLog dropped(channel, [](const std::string& record) { logging::trace(kLogTarget, "{}", record); });
      auto installed = commands->download_and_install(rid, std::ref(dropped));
      if (installed.ok())
        logging::info(kLogTarget, "update {} installed", rid);
      else
        logging::warn(kLogTarget, "update install failed: {}", installed.error());
      answer(answer_of(std::move(installed)));
    });
  }

  UpdaterLaunch launch_;
  std::shared_ptr<UpdaterCommands> commands_;  // shared with the running tasks
  std::string unconfigured_;
};

}  // namespace

webview::PluginPtr make_updater_plugin(UpdaterLaunch launch) {
  return std::make_unique<UpdaterPlugin>(std::move(launch));
}

// fflush(nullptr) flushes every open C output stream, so buffered output is written before the
// process image is replaced.
webview::RestartProgram program_restart(std::filesystem::path executable, std::vector<std::string> argv) {
  return [executable = std::move(executable), argv = std::move(argv)]() -> Result<void> {
    std::fflush(nullptr);
    auto restarted = restart_program(executable, argv);
    // restart_program comes back only when re-executing failed, so the result here is the error.
    logging::error(kLogTarget, "{}", restarted.error());
    return restarted;
  };
}

}  // namespace pelmoran::updater
