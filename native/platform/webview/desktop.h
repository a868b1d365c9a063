// The desktop's dialogs and default handlers, as the dialog and opener plugins use them; the
// toolkit backend implements them (gtk/gtk_desktop.cpp on Linux). Main thread only; nothing here
// blocks for the user: a dialog answers through its `done`, once, on the main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/webview/app_runtime.h"

namespace pelmoran::webview {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

enum class FileDialogKind { Open, OpenFolder, Save };

struct FileDialog {
  FileDialogKind kind = FileDialogKind::Open;
  std::string title;
  bool multiple = false;
  bool can_create_directories = true;
  std::vector<FileFilter> filters;
  // A folder opens there; a file name (with or without folder) is proposed as the name to save.
  std::optional<std::string> default_path;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialog {
  std::string text;
  std::string title;
  MessageKind kind = MessageKind::Info;
  std::vector<std::string> buttons;  // the accepting button, then the rejecting one if any
};

// Modal on `parent` (none: on no window). `done` gets the chosen paths; none when cancelled.
void show_file_dialog(WindowControl* parent, const FileDialog& dialog,
                      std::function<void(std::vector<std::string> paths)> done);
// Modal on `parent`. `done` gets whether the accepting button was pressed.
void show_message_dialog(WindowControl* parent, const MessageDialog& dialog, std::function<void(bool accepted)> done);

// Starts the desktop's default handler of the address; the error is the desktop's own text.
Result<void> open_with_default_handler(const std::string& uri);
// The file manager selects the items; without one, the folder of the first opens in the default
// handler.
Result<void> reveal_in_file_manager(const std::vector<std::filesystem::path>& paths);

}  // namespace pelmoran::webview
