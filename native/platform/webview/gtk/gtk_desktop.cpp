// The desktop on GTK and GIO: GTK's file chooser and message dialog without a nested loop (the
// answer comes from "response"), GIO's default handlers, and the file manager's D-Bus interface.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>

#include "platform/webview/desktop.h"

namespace pelmoran::webview {
namespace {

// A null `parent` gives a dialog with no transient parent. Otherwise the control's native window
// is taken to be a `GtkWindow`.
GtkWindow* gtk_parent(WindowControl* parent) {
  return parent != nullptr ? static_cast<GtkWindow*>(parent->native_window()) : nullptr;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Each extension becomes one glob pattern, so "png" matches "*.png".
    for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// A directory becomes the folder shown. Any other path shows its parent folder and, when saving,
// fills in its file name: "/home/a/notes.txt" opens "/home/a" with the name "notes.txt". If
// `is_directory` fails, it sets `ec` and returns false, so a missing path takes the second route.
void apply_default_path(GtkFileChooser* chooser, const std::optional<std::string>& default_path, bool saving) {
  if (!default_path) return;
  std::filesystem::path path = *default_path;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  if (saving) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

// GTK hands over a new list of newly allocated strings. Each string is copied and then freed, and
// the list is freed last.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  std::vector<std::string> paths;
  for (GSList* it = files; it != nullptr; it = it->next) {
    paths.emplace_back(static_cast<const char*>(it->data));
    g_free(it->data);
  }
  g_slist_free(files);
  return paths;
}

using PathsDone = std::function<void(std::vector<std::string>)>;
using AcceptedDone = std::function<void(bool)>;

// Takes ownership of the callback that `show_file_dialog` put on the heap, and deletes it after
// this single response. The paths are read before the dialog is destroyed because they come from
// it. Cancel or closing the dialog gives an empty list.
void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PathsDone> done(static_cast<PathsDone*>(data));
  auto paths = response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(dialog)) : std::vector<std::string>{};
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*done)(std::move(paths));
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  // Only the accepting button answers true. The second button and closing the dialog both answer
  // false.
  std::unique_ptr<AcceptedDone> done(static_cast<AcceptedDone*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*done)(response == GTK_RESPONSE_ACCEPT);
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  // Info, and any kind not listed, shows as an information message.
  return GTK_MESSAGE_INFO;
}

std::string file_uri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // `g_filename_to_uri` returns null for a path it cannot convert, such as a relative one, and
  // that case gives an empty string.
  std::string out = uri != nullptr ? uri : "";
  g_free(uri);
  return out;
}

}  // namespace

// Returns as soon as the dialog is shown. `done` runs later, from the "response" signal. Only
// saving asks before overwriting a file.
void show_file_dialog(WindowControl* parent, const FileDialog& request, PathsDone done) {
  const bool saving = request.kind == FileDialogKind::Save;
  const GtkFileChooserAction action = saving ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.kind == FileDialogKind::OpenFolder
                                          ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(request.title.c_str(), gtk_parent(parent), action, "_Cancel", GTK_RESPONSE_CANCEL,
                                  saving ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, saving);
  gtk_file_chooser_set_create_folders(chooser, request.can_create_directories);
  add_filters(chooser, request.filters);
  apply_default_path(chooser, request.default_path, saving);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), new PathsDone(std::move(done)));
  gtk_widget_show(dialog);
}

// `buttons[0]` accepts and `buttons[1]` rejects. Further entries are ignored. With no buttons, the
// dialog can only be closed, which answers false.
void show_message_dialog(WindowControl* parent, const MessageDialog& request, AcceptedDone done) {
  GtkWidget* dialog = gtk_message_dialog_new(gtk_parent(parent), GTK_DIALOG_MODAL, message_type(request.kind),
                                             GTK_BUTTONS_NONE, "%s", request.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // The rejecting button is added before the accepting one.
  if (request.buttons.size() > 1)
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[1].c_str(), GTK_RESPONSE_REJECT);
  if (!request.buttons.empty())
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[0].c_str(), GTK_RESPONSE_ACCEPT);
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new AcceptedDone(std::move(done)));
  gtk_widget_show(dialog);
}

Result<void> open_with_default_handler(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  // If GIO fails without filling in an error, the generic text is used instead.
  std::string text = error != nullptr ? error->message : "failed to open";
  g_clear_error(&error);
  return make_error(text);
}

// Asks the session bus's file manager to show the items through `ShowItems`, passing an empty
// startup id and a 2000 ms timeout. If there is no bus or the call fails, it opens the first
// path's parent folder with the default handler instead. That fallback reads `paths.front()`, so
// `paths` must not be empty when it runs.
Result<void> reveal_in_file_manager(const std::vector<std::filesystem::path>& paths) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus != nullptr) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& p : paths) g_variant_builder_add(&uris, "s", file_uri(p).c_str());
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(bus);
    if (result != nullptr) {
      g_variant_unref(result);
      return {};
    }
  }
  // Only `g_bus_get_sync` can set `error`, because the D-Bus call passes null for its own error.
  g_clear_error(&error);
  return open_with_default_handler(file_uri(paths.front().parent_path()));
}

}  // namespace pelmoran::webview
