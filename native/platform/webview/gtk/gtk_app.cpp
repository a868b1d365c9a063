// The GTK 3 + WebKitGTK 4.1 application: it puts together the main window with its menu bar and
// webview, the page's URI scheme, the bridge and the navigation policy, and runs the event loop.
// It loads the page again when its web process ends, and hands a close of the window to the page
// first when the page listens for it. Everything here runs on the main thread except the
// application handle's `emit`.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/console/console_output.h"
#include "platform/logging/glib_log_writer.h"
#include "platform/logging/log.h"
#include "platform/webview/app_data_dir.h"
#include "platform/webview/backend.h"
#include "platform/webview/call_router.h"
#include "platform/webview/gtk/main_loop.h"
#include "platform/webview/gtk/main_window.h"
#include "platform/webview/gtk/navigation_policy.h"
#include "platform/webview/gtk/page_bridge.h"
#include "platform/webview/gtk/page_painting.h"
#include "platform/webview/gtk/page_scheme.h"

namespace pelmoran::webview {
namespace {

using gtk::post_to_main_later;

constexpr std::string_view kAppOrigin = "pelmoran://localhost/";
constexpr std::string_view kLogTarget = "pelmoran::webview";
// One display frame: events emitted meanwhile reach the page in one evaluation.
constexpr guint kEventBatchMillis = 16;
// A page that listens for this event decides a close of the window itself (it may ask first).
constexpr std::string_view kCloseRequestedEvent = "close_requested";
// A web process that ends again this soon after the page was loaded anew waits before the next
// load, so a page that cannot start does not spin the program.
constexpr auto kQuickRepeatedEnd = std::chrono::seconds(10);
constexpr guint kRepeatedEndWaitMillis = 1000;

std::string_view termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended";
  }
  return "ended";
}

#ifdef PELMORAN_AUTOMATION
// End-to-end tests run their services on loopback with a certificate made for the run. Only the
// automation build, driven with --automation, accepts that one certificate, and only for
// 127.0.0.1; every other host keeps the normal checks.
constexpr const char* kTestCertificateVariable = "PELMORAN_AUTOMATION_TRUSTED_CERT";
constexpr const char* kTestCertificateHost = "127.0.0.1";

void trust_test_certificate(WebKitWebContext* context) {
  const char* path = std::getenv(kTestCertificateVariable);
  if (path == nullptr || *path == '\0') return;
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(path, &error);
  if (certificate == nullptr) {
    logging::error(kLogTarget, "cannot read the test certificate {}: {}", path, error->message);
    g_error_free(error);
    return;
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, kTestCertificateHost);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(certificate);
  logging::info(kLogTarget, "trusting the test certificate {} for {}", path, kTestCertificateHost);
}
#endif

// A minimised window hides the page, and WebKit then holds a hidden page's timers back to about
// once a second. The scene engine steps on timers while it gets no frames, so a show would fire
// its cues late and in bursts: its timers keep their own times here.
void keep_hidden_page_timers(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "HiddenPageDOMTimerThrottling") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

class GtkApp : public App, public AppRuntime {
 public:
  GtkApp(AppParts parts, ShellIdentity identity, LaunchOptions launch)
      : parts_(std::move(parts)), identity_(std::move(identity)), launch_(std::move(launch)) {
    hub_ = std::make_shared<EventHub>(
        [](std::function<void()> flush) { post_to_main_later(kEventBatchMillis, std::move(flush)); },
        [this](const std::string& batch) { deliver_events(batch); });
    handle_ = std::make_shared<EventHubHandle>(hub_);
#ifdef PELMORAN_DEV_SERVER
    origin_ = identity_.dev_url;
#else
    origin_ = std::string(kAppOrigin);
#endif
  }

  Result<void> start() {
    for (PluginPtr& plugin : parts_.plugins) plugin->initialize(*this);
    create_web_context();
    create_main_window();
    if (parts_.setup) {
      auto done = parts_.setup(*this);
      if (!done.ok()) {
        console::print_failure_line("error while running setup hook: " + done.error());
        (void)console::drain(std::chrono::milliseconds(500));
        std::_Exit(101);
      }
    }
    load_page();
    return {};
  }

 protected:
  [[noreturn]] void run_impl() override {
    gtk_main();
    std::fflush(nullptr);
    (void)console::drain(std::chrono::milliseconds(500));
    // Playback threads and runtime tasks are not waited for: nothing may tear down under them.
    std::_Exit(exit_code_);
  }

  const ShellIdentity& identity_impl() const override { return identity_; }
  AppHandlePtr handle_impl() const override { return handle_; }
  EventHub& events_impl() override { return *hub_; }
  WindowControl* window_impl(std::string_view label) override {
    return main_window_ && main_window_->label() == label ? main_window_.get() : nullptr;
  }
  Result<std::filesystem::path> app_data_dir_impl() const override {
    return webview::app_data_dir(identity_.identifier);
  }
  Result<void> set_menu_impl(const Menu& menu) override;
  void exit_impl(int code) override {
    exit_code_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  }
  void restart_impl() override;
  void route_link_clicks_to_opener_impl() override { link_clicks_to_opener_ = true; }

 private:
  std::string start_uri() const {
#ifdef PELMORAN_DEV_SERVER
    return origin_;
#else
    return origin_ + identity_.windows.front().url;
#endif
  }
  bool is_app_uri(const char* uri) const { return uri != nullptr && std::string_view(uri).starts_with(origin_); }

  void create_web_context();
  void create_main_window();
  void deliver_events(const std::string& batch);
  void on_page_ready();
  void on_web_process_end(WebKitWebProcessTerminationReason reason);
  void load_page();
  // Quit and the window's close: the page decides when it listens and can answer; else at once.
  bool page_decides_close();
  void request_close();
  void on_call(std::string command, Json args, gtk::PageBridge::Answer answer);
  gboolean on_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void open_with_opener(const std::string& url);
  void run_menu_item(PredefinedItem item);
  Routes routes() const { return Routes{parts_.admission, parts_.handler, parts_.plugins}; }
  CallSource source() const {
    const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    return CallSource{main_window_->label(), main_window_->label(), is_app_uri(uri), uri != nullptr ? uri : ""};
  }

  AppParts parts_;
  ShellIdentity identity_;
  LaunchOptions launch_;
  std::shared_ptr<EventHub> hub_;
  std::shared_ptr<EventHubHandle> handle_;
  std::string origin_;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<gtk::PageBridge> bridge_;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menubar_ = nullptr;
  GtkAccelGroup* accelerators_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<gtk::MainWindow> main_window_;
  bool link_clicks_to_opener_ = false;
  bool page_ready_ = false;
  std::chrono::steady_clock::time_point page_loaded_at_{};
  int exit_code_ = 0;
};

void GtkApp::create_web_context() {
  auto data_dir = webview::app_data_dir(identity_.identifier);
  const std::filesystem::path base = (data_dir.ok() ? *data_dir : std::filesystem::path(".")) / "webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", (base / "cache").c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  gtk::register_page_scheme(web_context_, identity_.assets.table);

#ifdef PELMORAN_AUTOMATION
  if (launch_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "pelmoran-play");
                       webkit_application_info_set_version(info, 0, 1, 21);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer app) -> WebKitWebView* {
                                          return static_cast<GtkApp*>(app)->view_;
                                        }),
                                        self);
                     }),
                     this);
    trust_test_certificate(web_context_);
  }
#endif
}

void GtkApp::create_main_window() {
  const WindowDefinition& def = identity_.windows.front();
  window_ = gtk::create_toplevel(def, identity_.window_icon);
  GtkWindow* window = GTK_WINDOW(window_);
  main_window_ = std::make_unique<gtk::MainWindow>(def.label, window, [this] {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  });
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                     auto* app = static_cast<GtkApp*>(self);
                     // Fullscreen shows the page alone; the menu bar comes back with the window.
                     if (app->menubar_ != nullptr)
                       gtk_widget_set_visible(app->menubar_, (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) == 0);
                     app->main_window_->on_state(e->new_window_state);
                     return FALSE;
                   }),
                   this);
  // The close button and Alt+F4.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     return static_cast<GtkApp*>(self)->page_decides_close() ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* app = static_cast<GtkApp*>(self);
                     app->view_ = nullptr;
                     app->window_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);

  bridge_ = std::make_unique<gtk::PageBridge>(
      origin_, gtk::PageBridge::Handlers{[this] { on_page_ready(); },
                                         [this](std::string command, Json args, gtk::PageBridge::Answer answer) {
                                           on_call(std::move(command), std::move(args), std::move(answer));
                                         }});

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, def.javascript);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, TRUE);
  keep_hidden_page_timers(settings);
#ifdef PELMORAN_AUTOMATION
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       bridge_->content(), "settings", settings, "is-controlled-by-automation",
                                       launch_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(
      view_, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self) -> gboolean {
        return static_cast<GtkApp*>(self)->on_navigation(d, t);
      }),
      this);
  // A new document replaces the page's scripts, and with them every listener the old one had.
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     if (const std::size_t events = static_cast<GtkApp*>(self)->hub_->forget_listeners())
                       logging::debug(kLogTarget, "a new page dropped the listeners of {} events", events);
                   }),
                   this);
  // window.close() of the page, and the automation driver's close, end the window.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     auto* app = static_cast<GtkApp*>(self);
                     if (app->window_ != nullptr) gtk_widget_destroy(app->window_);
                   }),
                   this);
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<GtkApp*>(self)->on_web_process_end(reason);
                   }),
                   this);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  if (def.maximized) gtk_window_maximize(window);
  if (def.fullscreen) gtk_window_fullscreen(window);
  if (def.visible) gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

Result<void> GtkApp::set_menu_impl(const Menu& menu) {
  if (window_ == nullptr) return make_error("the main window does not exist");
  if (menubar_ != nullptr) gtk_widget_destroy(menubar_);
  if (accelerators_ != nullptr) {
    gtk_window_remove_accel_group(GTK_WINDOW(window_), accelerators_);
    g_object_unref(accelerators_);
  }
  accelerators_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators_);
  menubar_ = gtk::build_menu_bar(menu, accelerators_, [this](PredefinedItem item) { run_menu_item(item); });
  gtk_box_pack_start(GTK_BOX(box_), menubar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box_), menubar_, 0);
  gtk_widget_show_all(menubar_);
  return {};
}

void GtkApp::run_menu_item(PredefinedItem item) {
  if (window_ == nullptr) return;
  auto edit = [this](const char* command) { webkit_web_view_execute_editing_command(view_, command); };
  switch (item) {
    // One window and no tray: hiding it would leave nothing to bring it back, so it is minimised.
    case PredefinedItem::Hide:
      gtk_window_iconify(GTK_WINDOW(window_));
      break;
    case PredefinedItem::HideOthers:
      break;  // the program has no other windows
    case PredefinedItem::ShowAll:
      gtk_window_present(GTK_WINDOW(window_));
      break;
    case PredefinedItem::Quit:
      request_close();
      break;
    case PredefinedItem::Undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case PredefinedItem::Redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case PredefinedItem::Cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case PredefinedItem::Copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case PredefinedItem::Paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case PredefinedItem::SelectAll:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case PredefinedItem::Separator:
      break;
  }
}

void GtkApp::restart_impl() {
  std::fflush(nullptr);
  (void)console::drain(std::chrono::milliseconds(500));
  std::vector<char*> argv;
  for (std::string& arg : launch_.args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(launch_.executable.c_str(), argv.data());
  console::print_failure_line("failed to restart " + launch_.executable.string());
}

void GtkApp::deliver_events(const std::string& batch) {
  if (view_ != nullptr) gtk::PageBridge::deliver_events(view_, batch);
}

void GtkApp::on_page_ready() {
  if (!page_ready_) logging::info(kLogTarget, "page ready");
  page_ready_ = true;
}

void GtkApp::load_page() {
  page_ready_ = false;
  page_loaded_at_ = std::chrono::steady_clock::now();
  webkit_web_view_load_uri(view_, start_uri().c_str());
}

// The page went with its process: nothing of the show runs from it any more. Cues already playing
// are native and play on; the new page brings the show back from what the old one kept.
void GtkApp::on_web_process_end(WebKitWebProcessTerminationReason reason) {
  if (view_ == nullptr) return;
  const bool again_soon = std::chrono::steady_clock::now() - page_loaded_at_ < kQuickRepeatedEnd;
  logging::error(kLogTarget, "the page's web process {}; the page is loaded again", termination_text(reason));
  if (const std::size_t events = hub_->forget_listeners())
    logging::debug(kLogTarget, "the ended page dropped the listeners of {} events", events);
  if (!again_soon) return load_page();
  post_to_main_later(kRepeatedEndWaitMillis, [this] {
    if (view_ != nullptr) load_page();
  });
}

bool GtkApp::page_decides_close() {
  if (view_ == nullptr || !hub_->has_listeners(kCloseRequestedEvent)) return false;
  // A page that does not answer could never let the window close.
  if (!webkit_web_view_get_is_web_process_responsive(view_)) {
    logging::warn(kLogTarget, "the page does not answer; the window closes without asking it");
    return false;
  }
  hub_->emit(kCloseRequestedEvent, Json::object());
  return true;
}

void GtkApp::request_close() {
  if (window_ != nullptr && !page_decides_close()) gtk_widget_destroy(window_);
}

void GtkApp::on_call(std::string command, Json args, gtk::PageBridge::Answer answer) {
  Invocation call{std::move(command), std::move(args), source(), handle_, handle_, parts_.state, nullptr};
  call.answer = std::move(answer);
  route_call(std::move(call), routes());
}

void GtkApp::open_with_opener(const std::string& url) {
  Invocation call{"plugin:opener|open_url", Json{{"url", url}}, source(), handle_, handle_, parts_.state, nullptr};
  call.answer = [url](Result<Json> result) {
    if (!result.ok()) logging::warn(kLogTarget, "failed to open {}: {}", url, result.error());
  };
  route_call(std::move(call), routes());
}

gboolean GtkApp::on_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  const gtk::NavigationRules rules{[this](const char* uri) { return is_app_uri(uri); }, link_clicks_to_opener_,
                                   [this](const std::string& url) { open_with_opener(url); }};
  return gtk::decide_navigation(rules, decision, type);
}

}  // namespace

Result<std::unique_ptr<App>> create_gtk_app(AppParts parts, ShellIdentity identity, LaunchOptions launch) {
  gtk::mark_main_thread();
  gtk::choose_page_painting();
  logging::route_glib_messages_to_log();
  if (!gtk_init_check(nullptr, nullptr)) return make_error("failed to initialise GTK: no display could be opened");
  if (identity.windows.empty()) return make_error("the application context defines no window");
  auto app = std::make_unique<GtkApp>(std::move(parts), std::move(identity), std::move(launch));
  auto started = app->start();
  if (!started.ok()) return std::move(started).take_error();
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace pelmoran::webview
