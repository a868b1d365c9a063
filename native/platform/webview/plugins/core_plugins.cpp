/*
 * Builds the core plugins as three TablePlugin instances, each mapping command names to free
 * functions. Every handler reads its arguments from the call and answers a failed read with that
 * error through reply. Otherwise it acts on the AppRuntime: identity fields, a window found by
 * label, or the event hub. Most handlers answer before returning; set_fullscreen answers only when
 * the window reports the change as done.
 */
#include "platform/webview/plugins/core_plugins.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/webview/plugins/plugin_args.h"
#include "platform/webview/plugins/table_plugin.h"

namespace pelmoran::webview {
namespace {

void app_version(AppRuntime& app, std::string_view, Invocation& call) { reply(call, Json(app.identity().version)); }
void app_name(AppRuntime& app, std::string_view, Invocation& call) { reply(call, Json(app.identity().app_name)); }
void app_identifier(AppRuntime& app, std::string_view, Invocation& call) {
  reply(call, Json(app.identity().identifier));
}

// The window comes from the "label" argument, not from the calling window. A missing label and an
// unknown label both fail, the second with "window not found".
Result<WindowControl*> target_window(AppRuntime& app, std::string_view command, const Json& args) {
  auto label = arg_text(args, "label", command);
  if (!label.ok()) return std::move(label).take_error();
  WindowControl* window = app.window(*label);
  if (window == nullptr) return make_error("window not found");
  return window;
}

void window_is_fullscreen(AppRuntime& app, std::string_view command, Invocation& call) {
  auto window = target_window(app, command, call.args);
  // On error the call is answered with that error and no window is touched.
  if (!window.ok()) return reply(call, std::move(window).take_error());
  reply(call, Json((*window)->is_fullscreen()));
}

void window_set_fullscreen(AppRuntime& app, std::string_view command, Invocation& call) {
  auto window = target_window(app, command, call.args);
  if (!window.ok()) return reply(call, std::move(window).take_error());
  // After both arguments are read, the answer moves into the done callback, so the call resolves
  // to null only when set_fullscreen reports completion, not when this handler returns.
  auto value = arg_bool(call.args, "value", command);
  if (!value.ok()) return reply(call, std::move(value).take_error());
  (*window)->set_fullscreen(*value, [answer = std::move(call.answer)] { answer(Json(nullptr)); });
}

void window_close(AppRuntime& app, std::string_view command, Invocation& call) {
  auto window = target_window(app, command, call.args);
  if (!window.ok()) return reply(call, std::move(window).take_error());
  // The answer is sent before close() is requested, so the reply already exists when the window
  // starts to end.
  reply(call, Json(nullptr));
  (*window)->close();
}

// Event names the page may use: letters, digits, '-', '/', ':' and '_'.
Result<std::string> event_name(const Json& args, std::string_view command) {
  auto name = arg_text(args, "event", command);
  if (!name.ok()) return name;
  // Example: "my-app:ready" passes; "my app" (a space) and "" fail with the message below.
  const bool valid = !name->empty() && std::all_of(name->begin(), name->end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
  if (!valid) return make_error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  return name;
}

void event_listen(AppRuntime& app, std::string_view command, Invocation& call) {
  auto name = event_name(call.args, command);
  if (!name.ok()) return reply(call, std::move(name).take_error());
  auto handler = arg_u64(call.args, "handler", command);
  if (!handler.ok()) return reply(call, std::move(handler).take_error());
  // The page's own handler id is stored under the event name and echoed back as the answer.
  app.events().listen(*name, *handler);
  reply(call, Json(*handler));
}

void event_unlisten(AppRuntime& app, std::string_view command, Invocation& call) {
  auto name = event_name(call.args, command);
  if (!name.ok()) return reply(call, std::move(name).take_error());
  // Unlisten takes the id under "eventId", not "handler", though listen returned it from
  // "handler".
  auto id = arg_u64(call.args, "eventId", command);
  if (!id.ok()) return reply(call, std::move(id).take_error());
  app.events().unlisten(*name, *id);
  reply(call, Json(nullptr));
}

// There is one window, so emitting to a target reaches the same listeners as emitting to all.
void event_emit(AppRuntime& app, std::string_view command, Invocation& call) {
  auto name = event_name(call.args, command);
  if (!name.ok()) return reply(call, std::move(name).take_error());
  // The payload goes to the hub as given, without any checks.
  app.events().emit(*name, arg_value(call.args, "payload"));
  reply(call, Json(nullptr));
}

}  // namespace

std::vector<PluginPtr> make_core_plugins() {
  std::vector<PluginPtr> plugins;
  plugins.push_back(std::make_unique<TablePlugin>(
      "app",
      std::vector<TablePlugin::Row>{{"version", app_version}, {"name", app_name}, {"identifier", app_identifier}}));
  plugins.push_back(
      std::make_unique<TablePlugin>("window", std::vector<TablePlugin::Row>{{"is_fullscreen", window_is_fullscreen},
                                                                            {"set_fullscreen", window_set_fullscreen},
                                                                            {"close", window_close}}));
  // "emit_to" maps to the same function as "emit", so any target argument is ignored.
  plugins.push_back(std::make_unique<TablePlugin>(
      "event",
      std::vector<TablePlugin::Row>{
          {"listen", event_listen}, {"unlisten", event_unlisten}, {"emit", event_emit}, {"emit_to", event_emit}}));
  return plugins;
}

}  // namespace pelmoran::webview
