// File and message dialogs: GTK's file chooser and message dialog, modal on the calling window.
// The dialog runs without a nested loop; the call is answered from its "response". Main thread.
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "platform/webview/plugins/plugin_args.h"
#include "platform/webview/plugins/plugins.h"
#include "platform/webview/plugins/table_plugin.h"

namespace pelmoran::webview {
namespace {

GtkWindow* parent_of(AppRuntime& app, const Invocation& call) {
  WindowControl* window = app.window(call.source.window_label);
  return window != nullptr ? static_cast<GtkWindow*>(window->native_window()) : nullptr;
}

std::string text_or(const Json& object, std::string_view key, std::string fallback) {
  Json value = arg_value(object, key);
  return value.is_string() ? value.get<std::string>() : fallback;
}

void add_filters(GtkFileChooser* chooser, const Json& options) {
  Json filters = arg_value(options, "filters");
  if (!filters.is_array()) return;
  for (const Json& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_or(f, "name", "").c_str());
    Json extensions = arg_value(f, "extensions");
    if (extensions.is_array())
      for (const Json& ext : extensions)
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// A folder opens there; a file name (with or without folder) is proposed as the name to save.
void apply_default_path(GtkFileChooser* chooser, const Json& options, bool saving) {
  Json value = arg_value(options, "defaultPath");
  if (!value.is_string()) return;
  std::filesystem::path path = value.get<std::string>();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  if (saving) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

Json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  Json paths = Json::array();
  for (GSList* it = files; it != nullptr; it = it->next) {
    paths.push_back(static_cast<const char*>(it->data));
    g_free(it->data);
  }
  g_slist_free(files);
  if (paths.empty()) return nullptr;
  return multiple ? paths : paths[0];
}

struct Pending {
  Answer answer;
  bool multiple = false;
};

void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  Json result = response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(dialog), pending->multiple) : Json();
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->answer(result);
}

void show_file_dialog(AppRuntime& app, Invocation& call, bool saving) {
  const Json options = arg_value(call.args, "options");
  const bool directory = arg_value(options, "directory") == true;
  const bool multiple = !saving && arg_value(options, "multiple") == true;
  const GtkFileChooserAction action = saving      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = text_or(options, "title", saving ? "Save File" : directory ? "Open Folder" : "Open File");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent_of(app, call), action, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, saving ? "_Save" : "_Open",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, saving);
  gtk_file_chooser_set_create_folders(chooser, arg_value(options, "canCreateDirectories") != false);
  if (!directory) add_filters(chooser, options);
  apply_default_path(chooser, options, saving);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  auto* pending = new Pending{std::move(call.answer), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), pending);
  gtk_widget_show(dialog);
}

void open(AppRuntime& app, std::string_view, Invocation& call) { show_file_dialog(app, call, false); }
void save(AppRuntime& app, std::string_view, Invocation& call) { show_file_dialog(app, call, true); }

GtkMessageType message_type(const Json& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// The buttons as labels: {accept} or {accept, reject}. Forms: "Ok", "OkCancel", "YesNo",
// {"OkCustom": "..."}, {"OkCancelCustom": ["...", "..."]}, or okLabel/cancelLabel keys.
std::vector<std::string> button_labels(const Json& args) {
  Json buttons = arg_value(args, "buttons");
  std::string ok = text_or(args, "okButtonLabel", text_or(args, "okLabel", ""));
  std::string cancel = text_or(args, "cancelButtonLabel", text_or(args, "cancelLabel", ""));
  if (buttons == "OkCancel") return {ok.empty() ? "_OK" : ok, cancel.empty() ? "_Cancel" : cancel};
  if (buttons == "YesNo") return {"_Yes", "_No"};
  if (buttons.is_object()) {
    if (Json custom = arg_value(buttons, "OkCustom"); custom.is_string()) return {custom.get<std::string>()};
    Json pair = arg_value(buttons, "OkCancelCustom");
    if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
      return {pair[0].get<std::string>(), pair[1].get<std::string>()};
  }
  if (!cancel.empty()) return {ok.empty() ? "_OK" : ok, cancel};
  return {ok.empty() ? "_OK" : ok};
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->answer(Json(response == GTK_RESPONSE_ACCEPT));
}

void message(AppRuntime& app, std::string_view command, Invocation& call) {
  auto text = arg_text(call.args, "message", command);
  if (!text.ok()) return reply(call, std::move(text).take_error());
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(app, call), GTK_DIALOG_MODAL, message_type(arg_value(call.args, "kind")),
                                             GTK_BUTTONS_NONE, "%s", text->c_str());
  const std::string title = text_or(call.args, "title", app.context().config.product_name);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  const auto labels = button_labels(call.args);
  if (labels.size() > 1) gtk_dialog_add_button(GTK_DIALOG(dialog), labels[1].c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), labels[0].c_str(), GTK_RESPONSE_ACCEPT);
  auto* pending = new Pending{std::move(call.answer), false};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
  gtk_widget_show(dialog);
}

}  // namespace

PluginPtr make_dialog_plugin() {
  return std::make_unique<TablePlugin>("dialog",
                                       std::vector<TablePlugin::Row>{{"open", open}, {"save", save}, {"message", message}});
}

}  // namespace pelmoran::webview
