// The peer of the start-up benchmark: a bare GTK + WebKitGTK window that loads the same built page
// from a folder through a custom scheme (plain files, no compression, no bridge) and prints
// "page ready" when the page announces itself.
//   bare_webkit <page folder>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::filesystem::path g_root;

// Chosen by extension alone: ".png" or ".json", for example, fall back to
// application/octet-stream.
const char* content_type(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".js") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  // substr(1) drops the leading slash, because joining an absolute path would replace g_root
  // instead of appending to it.
  const std::filesystem::path file = g_root / path.substr(1);
  std::ifstream in(file, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  // A file that failed to open still gets a response, with an empty body; the string lives on the
  // heap until the GBytes free function deletes it.
  auto* text = new std::string(in ? body.str() : "");
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer d) { delete static_cast<std::string*>(d); }, text);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, content_type(file));
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Each drops only this function's reference; WebKit's own references keep the data alive while
  // it reads.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one folder argument is required; otherwise the program exits with status 2.
  if (argc != 2) return 2;
  g_root = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start into the top frame only, so the listener exists before any page
  // script can fire the event.
  WebKitUserScript* script = webkit_user_script_new(
      "window.addEventListener('pelmoran:page-ready', () => window.webkit.messageHandlers.ready.postMessage(1));",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Registering "ready" is what makes window.webkit.messageHandlers.ready exist for the injected
  // script.
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  g_signal_connect(content, "script-message-received::ready",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer) {
                     std::printf("page ready\n");
                     // Flushed at once so a process reading through a pipe sees the line
                     // immediately.
                     std::fflush(stdout);
                   }),
                   nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Closing the window ends gtk_main, after which main returns 0.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "bare://localhost/index.html");
  gtk_main();
  return 0;
}
