#include "platform/webview/call_router.h"

#include <fmt/format.h>

#include <atomic>
#include <memory>

#include "platform/core/command_route.h"
#include "platform/core/exception_text.h"

namespace pelmoran::webview {
namespace {

void refuse(Invocation& call, std::string (*text)(std::string_view name)) {
  Answer answer = std::move(call.answer);
  answer(make_error(text(call.name)));
}

// The first answer wins; later ones are dropped, so a call that throws after answering is not
// answered twice.
Answer answer_once(Answer answer) {
  auto answered = std::make_shared<std::atomic_bool>(false);
  return [answered, answer = std::move(answer)](Result<Json> result) {
    if (!answered->exchange(true)) answer(std::move(result));
  };
}

void route(Invocation call, const Routes& routes) {
  if (!is_plugin_command(call.name)) {
    if (!call.source.local) return refuse(call, command_not_allowed_text);
    if (!routes.handler || !routes.handler(call)) refuse(call, command_not_found_text);
    return;
  }
  if (routes.admission && !routes.admission(call.source, call.name)) return refuse(call, command_not_allowed_text);
  if (const auto parts = split_plugin_command(call.name)) {
    for (const PluginPtr& p : routes.plugins)
      if (p->name() == parts->plugin) {
        if (p->handle(parts->command, call)) return;
        break;
      }
  }
  refuse(call, command_not_found_text);
}

}  // namespace

void route_call(Invocation call, const Routes& routes) {
  call.answer = answer_once(std::move(call.answer));
  const Answer fallback = call.answer;
  const std::string name = call.name;
  try {
    route(std::move(call), routes);
  } catch (...) {
    // An exception must not cross the toolkit's callback: it would end the process.
    fallback(make_error(fmt::format("Command {} failed: {}", name, current_exception_text())));
  }
}

}  // namespace pelmoran::webview
