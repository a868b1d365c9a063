// The window-and-identity facts the desktop shell is started with: the program's names and
// version, its windows, the window icon, the embedded page, and the settings of its plugins.
// Assembled once by start-up; read-only afterwards, from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/assets/embedded_assets.h"
#include "platform/core/json.h"

namespace pelmoran::webview {

struct WindowDefinition {
  std::string label;
  std::string title;
  std::string url;  // the embedded page asset the window shows
  bool create = true;
  double width = 0;
  double height = 0;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool transparent = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool browser_extensions = false;
  bool incognito = false;
  bool use_https_scheme = false;
  bool javascript = true;
  bool general_autofill = true;
};

// RGBA, row by row from the top; the bytes stay in the program image.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

struct ShellIdentity {
  std::string product_name;               // the title of dialogs that bring none
  std::string app_name;                   // "plugin:app|name"
  std::string version;                    // "plugin:app|version"
  std::string identifier;                 // the bundle identifier: names the data folder
  std::string dev_url;                    // the development server's address (development builds)
  std::vector<WindowDefinition> windows;  // the first is the main window
  WindowIcon window_icon;
  assets::EmbeddedAssetSet assets;
  Json plugins;  // plugin name -> settings
};

}  // namespace pelmoran::webview
