// The running application as plugins and the setup hook see it (AppRuntime), and its windows
// (WindowControl). Main thread only, except `AppRuntime::handle()`, whose result may be used from
// any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/webview/event_hub.h"
#include "platform/webview/menu_model.h"
#include "platform/webview/shell_identity.h"

namespace pelmoran::webview {

// One window of the application. Main thread only.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  const std::string& label() const { return label_impl(); }
  bool is_fullscreen() const { return is_fullscreen_impl(); }
  // `done` runs once the window manager has applied the change (or gave up waiting).
  void set_fullscreen(bool on, std::function<void()> done) { set_fullscreen_impl(on, std::move(done)); }
  // The toolkit's window (a GtkWindow* on Linux), for dialogs that need a parent.
  void* native_window() const { return native_window_impl(); }
  // Closes the window without asking the page, soon after the call returns.
  void close() { close_impl(); }

 protected:
  virtual const std::string& label_impl() const = 0;
  virtual bool is_fullscreen_impl() const = 0;
  virtual void set_fullscreen_impl(bool on, std::function<void()> done) = 0;
  virtual void* native_window_impl() const = 0;
  virtual void close_impl() = 0;
};

// The running application as plugins and the setup hook see it. Main thread only, except
// `handle()`, whose result may be used from any thread.
class AppRuntime {
 public:
  virtual ~AppRuntime() = default;
  const ShellIdentity& identity() const { return identity_impl(); }
  AppHandlePtr handle() const { return handle_impl(); }
  EventHub& events() { return events_impl(); }
  // Null when no window has that label (or before the main window exists).
  WindowControl* window(std::string_view label) { return window_impl(label); }
  // `$XDG_DATA_HOME` (or ~/.local/share) joined with the bundle identifier.
  Result<std::filesystem::path> app_data_dir() const { return app_data_dir_impl(); }
  // Replaces the application menu (the old one is discarded).
  Result<void> set_menu(const Menu& menu) { return set_menu_impl(menu); }
  // Ends the event loop; the process then ends with `code`.
  void exit(int code) { exit_impl(code); }
  // Starts the program anew in place of this process.
  void restart() { restart_impl(); }
  // Qualifying link clicks of the page become "plugin:opener|open_url" calls (see OpenerOptions).
  void route_link_clicks_to_opener() { route_link_clicks_to_opener_impl(); }

 protected:
  virtual const ShellIdentity& identity_impl() const = 0;
  virtual AppHandlePtr handle_impl() const = 0;
  virtual EventHub& events_impl() = 0;
  virtual WindowControl* window_impl(std::string_view label) = 0;
  virtual Result<std::filesystem::path> app_data_dir_impl() const = 0;
  virtual Result<void> set_menu_impl(const Menu& menu) = 0;
  virtual void exit_impl(int code) = 0;
  virtual void restart_impl() = 0;
  virtual void route_link_clicks_to_opener_impl() = 0;
};

}  // namespace pelmoran::webview
