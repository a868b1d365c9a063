/*
 * Builds the main GTK window from its definition and wraps it in `MainWindow`, which closes it
 * through a deferred callback and answers fullscreen requests only once the window reports the new
 * state. `on_state` is fed from the window's "window-state-event" in the app, and each report
 * settles the queued requests whose target it matches. A timer settles every remaining request if
 * no matching report arrives. `build_menu_bar` gives every item of the bar one shared handler that
 * the bar owns, and each item carries its kind as object data.
 */
#include "platform/webview/gtk/main_window.h"

#include <memory>
#include <utility>

#include "platform/webview/gtk/main_loop.h"

namespace pelmoran::webview::gtk {
namespace {

// How long set_fullscreen waits for the window manager before answering anyway.
constexpr guint kFullscreenWaitMillis = 2000;

}  // namespace

GtkWidget* create_toplevel(const WindowDefinition& def, const WindowIcon& icon) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, def.title.c_str());
  gtk_window_set_default_size(window, static_cast<gint>(def.width), static_cast<gint>(def.height));
  gtk_window_set_resizable(window, def.resizable);
  gtk_window_set_decorated(window, def.decorations);
  gtk_window_set_deletable(window, def.closable);
  gtk_window_set_accept_focus(window, def.focusable);
  gtk_window_set_focus_on_map(window, def.focus);
  gtk_window_set_keep_above(window, def.always_on_top);
  gtk_window_set_keep_below(window, def.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, def.skip_taskbar);
  if (def.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (!icon.rgba.empty()) {
    // Wraps the icon bytes as 8-bit RGBA with an alpha channel, where each row is width * 4 bytes
    // long (a 32-pixel-wide icon has 128-byte rows).
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                 icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
  return widget;
}

MainWindow::MainWindow(std::string label, GtkWindow* window, std::function<void()> close)
    : label_(std::move(label)), window_(window), close_(std::move(close)) {}

// Not inside the call: the page's own message handler must not tear down the view it runs in.
void MainWindow::close_impl() { post_to_main_later(0, close_); }

void MainWindow::on_state(GdkWindowState state) {
  fullscreen_ = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  settle_waiters();
}

// A request for the state the window is already in answers at once. Any other request queues a
// waiter and starts a timer. Only the timer of the newest request can act, because each request
// bumps `generation_`. For example, "on" (generation 1) followed by "off" (generation 2) within
// two seconds: the first timer sees generation 2 and does nothing, and the second settles whatever
// is still waiting.
void MainWindow::set_fullscreen_impl(bool on, std::function<void()> done) {
  if (on == fullscreen_) return done();
  waiters_.push_back({on, std::move(done)});
  if (on)
    gtk_window_fullscreen(window_);
  else
    gtk_window_unfullscreen(window_);
  const std::size_t index = waiters_.size() - 1;
  const std::uint64_t generation = ++generation_;
  post_to_main_later(kFullscreenWaitMillis, [this, index, generation] {
    // Nothing changed in time (no window manager?): answer anyway.
    if (generation == generation_ && index < waiters_.size()) settle_all();
  });
}

// Runs `done` for every waiter whose target equals the reported state. The others are kept in
// their order for a later report or the timer.
void MainWindow::settle_waiters() {
  std::vector<Waiter> still;
  for (Waiter& w : waiters_) {
    if (w.target == fullscreen_)
      w.done();
    else
      still.push_back(std::move(w));
  }
  waiters_ = std::move(still);
}

void MainWindow::settle_all() {
  // The list is moved out before any `done` runs. A callback that calls `set_fullscreen` again
  // therefore appends to a fresh list, not to the one being walked.
  auto waiting = std::move(waiters_);
  waiters_.clear();
  for (Waiter& w : waiting) w.done();
}

GtkWidget* build_menu_bar(const Menu& menu, GtkAccelGroup* accelerators, std::function<void(PredefinedItem)> on_item) {
  // One handler for every item of the bar, freed with the bar.
  auto* handler = new std::function<void(PredefinedItem)>(std::move(on_item));
  GtkWidget* bar = gtk_menu_bar_new();
  // The destroy function deletes the handler when the bar is destroyed, so `set_menu` replacing
  // the bar also frees the old handler.
  g_object_set_data_full(G_OBJECT(bar), "pelmoran-handler", handler,
                         [](gpointer data) { delete static_cast<std::function<void(PredefinedItem)>*>(data); });
  for (const Submenu& sub : menu.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(sub.title.c_str());
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), accelerators);
    for (PredefinedItem item : sub.items) {
      const PredefinedItemInfo info = predefined_item(item);
      if (item == PredefinedItem::Separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(items), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* entry = gtk_menu_item_new_with_mnemonic(std::string(info.label).c_str());
      if (!info.accelerator.empty()) {
        guint key = 0;
        GdkModifierType mods{};
        // If the accelerator text does not parse, `key` stays 0.
        gtk_accelerator_parse(std::string(info.accelerator).c_str(), &key, &mods);
        gtk_widget_add_accelerator(entry, "activate", accelerators, key, mods, GTK_ACCEL_VISIBLE);
      }
      // The kind is stored plus one, because kind 0 would be a null pointer, which is also what
      // `g_object_get_data` returns for missing data. The handler below subtracts the one again.
      g_object_set_data(G_OBJECT(entry), "pelmoran-item", GINT_TO_POINTER(static_cast<int>(item) + 1));
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* e, gpointer data) {
                         const int kind = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(e), "pelmoran-item")) - 1;
                         (*static_cast<std::function<void(PredefinedItem)>*>(data))(static_cast<PredefinedItem>(kind));
                       }),
                       handler);
      gtk_menu_shell_append(GTK_MENU_SHELL(items), entry);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
    // A disabled submenu still shows its title, but it cannot be opened.
    gtk_widget_set_sensitive(top, sub.enabled);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  return bar;
}

}  // namespace pelmoran::webview::gtk
