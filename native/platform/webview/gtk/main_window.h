// The main window: the toplevel made from the window definition, its fullscreen state as the
// plugins see it (WindowControl), and the menu bar built from the application menu. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/webview/app_runtime.h"
#include "platform/webview/menu_model.h"
#include "platform/webview/shell_identity.h"

namespace pelmoran::webview::gtk {

// A toplevel window with the definition's title, size, decorations and icon; not yet shown.
GtkWidget* create_toplevel(const WindowDefinition& def, const WindowIcon& icon);

class MainWindow : public WindowControl {
 public:
  // `close` ends the window; it runs on the main loop after the call that asked for it.
  MainWindow(std::string label, GtkWindow* window, std::function<void()> close);
  // From the window's "window-state-event".
  void on_state(GdkWindowState state);

 protected:
  const std::string& label_impl() const override { return label_; }
  bool is_fullscreen_impl() const override { return fullscreen_; }
  void* native_window_impl() const override { return window_; }
  void set_fullscreen_impl(bool on, std::function<void()> done) override;
  void close_impl() override;

 private:
  struct Waiter {
    bool target;
    std::function<void()> done;
  };
  void settle_waiters();
  void settle_all();

  std::string label_;
  GtkWindow* window_;
  std::function<void()> close_;
  bool fullscreen_ = false;
  std::vector<Waiter> waiters_;
  std::uint64_t generation_ = 0;
};

// The menu bar of `menu`, its accelerators in `accelerators`; `on_item` runs for each activation.
GtkWidget* build_menu_bar(const Menu& menu, GtkAccelGroup* accelerators, std::function<void(PredefinedItem)> on_item);

}  // namespace pelmoran::webview::gtk
