#include "platform/webview/gtk/main_loop.h"

#include <atomic>
#include <utility>

namespace pelmoran::webview::gtk {
namespace {

std::atomic<GThread*> main_thread{nullptr};

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread = g_thread_self(); }

bool on_main_thread() { return g_thread_self() == main_thread; }

// From any other thread the work is always queued: g_main_context_invoke would run it right there
// whenever the main thread does not hold the loop (before gtk_main, while exiting), and the work
// touches WebKit objects.
void post_to_main(std::function<void()> fn) {
  if (on_main_thread()) return fn();
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), drop);
}

void post_to_main_later(guint millis, std::function<void()> fn) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, millis, run_once, new std::function<void()>(std::move(fn)), drop);
}

}  // namespace pelmoran::webview::gtk
