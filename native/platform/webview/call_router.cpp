#include "platform/webview/call_router.h"

#include <fmt/format.h>

#include <atomic>
#include <memory>

#include "platform/core/exception_text.h"

namespace pelmoran::webview {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

void refuse(Invocation& call, std::string_view text) {
  Answer answer = std::move(call.answer);
  answer(make_error(fmt::format(fmt::runtime(text), call.name)));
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
  if (!call.name.starts_with(kPluginPrefix)) {
    if (!call.source.local) return refuse(call, "Command {} not allowed by ACL");
    if (!routes.handler || !routes.handler(call)) refuse(call, "Command {} not found");
    return;
  }
  if (routes.admission && !routes.admission(call.source, call.name))
    return refuse(call, "Command {} not allowed by ACL");
  const std::string_view rest = std::string_view(call.name).substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  if (bar != std::string_view::npos) {
    const std::string_view plugin = rest.substr(0, bar);
    const std::string_view command = rest.substr(bar + 1);
    for (const PluginPtr& p : routes.plugins)
      if (p->name() == plugin) {
        if (p->handle(command, call)) return;
        break;
      }
  }
  refuse(call, "Command {} not found");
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
