#include "platform/webview/call_router.h"

#include <fmt/format.h>

namespace pelmoran::webview {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

void refuse(Invocation& call, std::string_view text) {
  Answer answer = std::move(call.answer);
  answer(make_error(fmt::format(fmt::runtime(text), call.name)));
}

}  // namespace

void route_call(Invocation call, const Routes& routes) {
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

}  // namespace pelmoran::webview
