// File and message dialogs, modal on the calling window; the call is answered once the user has
// chosen. Reads the page's options; the desktop shows the dialogs. Main thread.
#include <string>
#include <vector>

#include "platform/webview/desktop.h"
#include "platform/webview/plugins/plugin_args.h"
#include "platform/webview/plugins/plugins.h"
#include "platform/webview/plugins/table_plugin.h"

namespace pelmoran::webview {
namespace {

// The dialog's parent is the window named by the call source's label, which can be null for an
// unknown label.
WindowControl* parent_of(AppRuntime& app, const Invocation& call) { return app.window(call.source.window_label); }

std::string text_or(const Json& object, std::string_view key, std::string fallback) {
  Json value = arg_value(object, key);
  // Any non-string value, including an absent key, gives the fallback.
  return value.is_string() ? value.get<std::string>() : fallback;
}

std::vector<FileFilter> filters_of(const Json& options) {
  std::vector<FileFilter> out;
  Json filters = arg_value(options, "filters");
  // Filters that are not an array give no filters. Inside each filter, a missing name becomes ""
  // and non-string extensions are skipped.
  if (!filters.is_array()) return out;
  for (const Json& f : filters) {
    FileFilter filter{text_or(f, "name", ""), {}};
    Json extensions = arg_value(f, "extensions");
    if (extensions.is_array())
      for (const Json& ext : extensions)
        if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
    out.push_back(std::move(filter));
  }
  return out;
}

// Null when cancelled; one path, or the list when several may be chosen.
Json paths_answer(std::vector<std::string> paths, bool multiple) {
  // An empty path list is read as a cancelled dialog and answered with null.
  if (paths.empty()) return nullptr;
  // In single mode only the first path is returned, as a string.
  if (!multiple) return Json(std::move(paths.front()));
  return Json(std::move(paths));
}

void show_file_dialog_for(AppRuntime& app, Invocation& call, bool saving) {
  const Json options = arg_value(call.args, "options");
  // Only a JSON true counts: "directory": "yes" leaves the dialog an ordinary file chooser.
  const bool directory = arg_value(options, "directory") == true;
  FileDialog dialog;
  // Saving takes precedence over directory, so {"directory": true} on save still yields a Save
  // dialog.
  dialog.kind = saving ? FileDialogKind::Save : directory ? FileDialogKind::OpenFolder : FileDialogKind::Open;
  dialog.title = text_or(options, "title", saving ? "Save File" : directory ? "Open Folder" : "Open File");
  dialog.multiple = !saving && arg_value(options, "multiple") == true;
  // Defaults to on; only an explicit false turns it off.
  dialog.can_create_directories = arg_value(options, "canCreateDirectories") != false;
  // Folder choosers get no filters.
  if (!directory) dialog.filters = filters_of(options);
  if (Json path = arg_value(options, "defaultPath"); path.is_string()) dialog.default_path = path.get<std::string>();
  show_file_dialog(parent_of(app, call), dialog,
                   [answer = std::move(call.answer), multiple = dialog.multiple](std::vector<std::string> paths) {
                     answer(paths_answer(std::move(paths), multiple));
                   });
}

void open(AppRuntime& app, std::string_view, Invocation& call) { show_file_dialog_for(app, call, false); }
void save(AppRuntime& app, std::string_view, Invocation& call) { show_file_dialog_for(app, call, true); }

// Any kind other than "warning" or "error", including a missing one, shows as Info.
MessageKind message_kind(const Json& kind) {
  if (kind == "warning") return MessageKind::Warning;
  if (kind == "error") return MessageKind::Error;
  return MessageKind::Info;
}

// The buttons as labels: {accept} or {accept, reject}. Forms: "Ok", "OkCancel", "YesNo",
// {"OkCustom": "..."}, {"OkCancelCustom": ["...", "..."]}, or okLabel/cancelLabel keys.
std::vector<std::string> button_labels(const Json& args) {
  Json buttons = arg_value(args, "buttons");
  // okButtonLabel takes precedence over okLabel, and cancelButtonLabel over cancelLabel.
  std::string ok = text_or(args, "okButtonLabel", text_or(args, "okLabel", ""));
  std::string cancel = text_or(args, "cancelButtonLabel", text_or(args, "cancelLabel", ""));
  // Example: {"buttons": "OkCancel", "okLabel": "Send"} gives {"Send", "_Cancel"}.
  if (buttons == "OkCancel") return {ok.empty() ? "_OK" : ok, cancel.empty() ? "_Cancel" : cancel};
  // YesNo ignores any custom labels.
  if (buttons == "YesNo") return {"_Yes", "_No"};
  if (buttons.is_object()) {
    if (Json custom = arg_value(buttons, "OkCustom"); custom.is_string()) return {custom.get<std::string>()};
    Json pair = arg_value(buttons, "OkCancelCustom");
    // The custom pair must be exactly two strings; anything else falls through to the label keys
    // below.
    if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
      return {pair[0].get<std::string>(), pair[1].get<std::string>()};
  }
  // With no recognised buttons value, a cancel label alone still produces two buttons.
  if (!cancel.empty()) return {ok.empty() ? "_OK" : ok, cancel};
  return {ok.empty() ? "_OK" : ok};
}

void message(AppRuntime& app, std::string_view command, Invocation& call) {
  auto text = arg_text(call.args, "message", command);
  if (!text.ok()) return reply(call, std::move(text).take_error());
  // Only the message text is required; a missing title falls back to the product name.
  const MessageDialog dialog{.text = std::move(*text),
                             .title = text_or(call.args, "title", app.identity().product_name),
                             .kind = message_kind(arg_value(call.args, "kind")),
                             .buttons = button_labels(call.args)};
  // The answer is the accepted flag as a boolean, sent once the user has chosen.
  show_message_dialog(parent_of(app, call), dialog,
                      [answer = std::move(call.answer)](bool accepted) { answer(Json(accepted)); });
}

}  // namespace

// Builds the "dialog" namespace with open, save and message.
PluginPtr make_dialog_plugin() {
  return std::make_unique<TablePlugin>(
      "dialog", std::vector<TablePlugin::Row>{{"open", open}, {"save", save}, {"message", message}});
}

}  // namespace pelmoran::webview
