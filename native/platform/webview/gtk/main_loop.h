// Hands work to the GTK main loop. `mark_main_thread` runs once on the main thread before
// anything is posted; the posting functions may be called from any thread.
#pragma once

#include <glib.h>

#include <functional>

namespace pelmoran::webview::gtk {

void mark_main_thread();
bool on_main_thread();
// Runs fn on the main loop; at once when called on the main thread.
void post_to_main(std::function<void()> fn);
// Runs fn on the main loop once `millis` have passed.
void post_to_main_later(guint millis, std::function<void()> fn);

}  // namespace pelmoran::webview::gtk
