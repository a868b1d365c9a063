// The GTK 3 + WebKitGTK 4.1 backend: the main window with its menu bar and webview, the page's
// custom URI scheme served from the embedded assets, the bridge (an isolated script world that
// alone holds the native message handler), navigation policy, and the event loop. Everything here
// runs on the main thread except `post_to_main` and the application handle's `emit`.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/assets/embedded_assets.h"
#include "platform/console/console_output.h"
#include "platform/core/exception_text.h"
#include "platform/logging/glib_log_writer.h"
#include "platform/logging/log.h"
#include "platform/webview/app_data_dir.h"
#include "platform/webview/backend.h"
#include "platform/webview/bridge_protocol.h"
#include "platform/webview/call_router.h"

namespace pelmoran::webview {
namespace {

constexpr const char* kScheme = "pelmoran";
constexpr std::string_view kAppOrigin = "pelmoran://localhost/";
constexpr std::string_view kLogTarget = "pelmoran::webview";
// One display frame: events emitted meanwhile reach the page in one evaluation.
constexpr guint kEventBatchMillis = 16;
// How long set_fullscreen waits for the window manager before answering anyway.
constexpr guint kFullscreenWaitMillis = 2000;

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

// Runs fn on the main loop; at once when called on the main thread. From any other thread it is
// always queued: g_main_context_invoke would run it right there whenever the main thread does not
// hold the loop (before gtk_main, while exiting), and fn touches WebKit objects.
std::atomic<GThread*> main_thread{nullptr};  // set once by create_gtk_app

void post_to_main(std::function<void()> fn) {
  if (g_thread_self() == main_thread) return fn();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void post_to_main_later(guint millis, std::function<void()> fn) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, millis,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The page's answer slot: the reply stays referenced until the answer is sent, and is released on
// the main thread whichever thread drops the last reference.
struct ReplySlot {
  WebKitScriptMessageReply* reply;
  ~ReplySlot() { webkit_script_message_reply_unref(reply); }
};

std::shared_ptr<ReplySlot> make_reply_slot(WebKitScriptMessageReply* reply) {
  auto* slot = new ReplySlot{webkit_script_message_reply_ref(reply)};
  return std::shared_ptr<ReplySlot>(slot, [](ReplySlot* s) { post_to_main([s] { delete s; }); });
}

// The answer text travels as the reply's error message, which WebKit passes on as plain text. A
// reply value would be a JSCValue, and WebKit serialises it correctly only in the script context
// of its own that is current at that moment: it drops that context after 10 s without messages and
// makes a new one, and a value from an older or a foreign context mixes two engines' string tables
// on the main thread (measured: a segfault in libjavascriptcoregtk within a minute of load).
void send_answer(const std::shared_ptr<ReplySlot>& slot, const std::string& text) {
  webkit_script_message_reply_return_error_message(slot->reply, text.c_str());
}

class GtkApp;

class MainWindow : public WindowControl {
 public:
  MainWindow(std::string label, GtkWindow* window) : label_(std::move(label)), window_(window) {}
  void on_state(GdkWindowState state) {
    fullscreen_ = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    settle_waiters();
  }

 protected:
  const std::string& label_impl() const override { return label_; }
  bool is_fullscreen_impl() const override { return fullscreen_; }
  void* native_window_impl() const override { return window_; }
  void set_fullscreen_impl(bool on, std::function<void()> done) override {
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

 private:
  struct Waiter {
    bool target;
    std::function<void()> done;
  };
  void settle_waiters() {
    std::vector<Waiter> still;
    for (Waiter& w : waiters_) {
      if (w.target == fullscreen_)
        w.done();
      else
        still.push_back(std::move(w));
    }
    waiters_ = std::move(still);
  }
  void settle_all() {
    auto waiting = std::move(waiters_);
    waiters_.clear();
    for (Waiter& w : waiting) w.done();
  }

  std::string label_;
  GtkWindow* window_;
  bool fullscreen_ = false;
  std::vector<Waiter> waiters_;
  std::uint64_t generation_ = 0;
};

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
    webkit_web_view_load_uri(view_, start_uri().c_str());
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
  void on_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply);
  bool on_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_scheme_request(WebKitURISchemeRequest* request);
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
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menubar_ = nullptr;
  GtkAccelGroup* accelerators_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<MainWindow> main_window_;
  bool link_clicks_to_opener_ = false;
  bool page_ready_ = false;
  int exit_code_ = 0;
};

void GtkApp::create_web_context() {
  auto data_dir = webview::app_data_dir(identity_.identifier);
  const std::filesystem::path base = (data_dir.ok() ? *data_dir : std::filesystem::path(".")) / "webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", (base / "cache").c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Module scripts and style sheets carry `crossorigin`: the scheme must take part in CORS.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(
      web_context_, kScheme,
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkApp*>(self)->on_scheme_request(request); },
      this, nullptr);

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
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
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
  const WindowIcon& icon = identity_.window_icon;
  if (!icon.rgba.empty()) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                 icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
  main_window_ = std::make_unique<MainWindow>(def.label, window);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                     static_cast<GtkApp*>(self)->main_window_->on_state(e->new_window_state);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* app = static_cast<GtkApp*>(self);
                     app->view_ = nullptr;
                     app->window_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);

  content_ = webkit_user_content_manager_new();
  const char* allow[] = {nullptr, nullptr};
  const std::string pattern = origin_ + "*";
  allow[0] = pattern.c_str();
  WebKitUserScript* page = webkit_user_script_new(page_world_script().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  WebKitUserScript* isolated = webkit_user_script_new_for_world(
      isolated_world_script().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      std::string(kBridgeWorld).c_str(), allow, nullptr);
  webkit_user_content_manager_add_script(content_, page);
  webkit_user_content_manager_add_script(content_, isolated);
  webkit_user_script_unref(page);
  webkit_user_script_unref(isolated);
  const std::string handler(kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(),
                                                                         std::string(kBridgeWorld).c_str());
  g_signal_connect(content_, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     // An exception crossing into WebKit would end the process; the router
                     // answers a call's own failures, this catches what comes before it.
                     try {
                       static_cast<GtkApp*>(self)->on_bridge_message(value, reply);
                     } catch (...) {
                       logging::error(kLogTarget, "bridge message dropped: {}", current_exception_text());
                     }
                     return TRUE;
                   }),
                   this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, def.javascript);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, TRUE);
  keep_hidden_page_timers(settings);
#ifdef PELMORAN_AUTOMATION
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content_, "settings", settings, "is-controlled-by-automation",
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
  menubar_ = gtk_menu_bar_new();
  for (const Submenu& sub : menu.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(sub.title.c_str());
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), accelerators_);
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
        gtk_accelerator_parse(std::string(info.accelerator).c_str(), &key, &mods);
        gtk_widget_add_accelerator(entry, "activate", accelerators_, key, mods, GTK_ACCEL_VISIBLE);
      }
      g_object_set_data(G_OBJECT(entry), "pelmoran-item", GINT_TO_POINTER(static_cast<int>(item) + 1));
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* e, gpointer self) {
                         const int kind = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(e), "pelmoran-item")) - 1;
                         static_cast<GtkApp*>(self)->run_menu_item(static_cast<PredefinedItem>(kind));
                       }),
                       this);
      gtk_menu_shell_append(GTK_MENU_SHELL(items), entry);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
    gtk_widget_set_sensitive(top, sub.enabled);
    gtk_menu_shell_append(GTK_MENU_SHELL(menubar_), top);
  }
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
      gtk_widget_destroy(window_);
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
  if (view_ == nullptr) return;
  const std::string script = event_delivery_script(batch);
  const std::string world(kBridgeWorld);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), world.c_str(), nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkApp::on_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "invalid bridge message");
    return;
  }
  gchar* raw = jsc_value_to_string(value);
  auto message = parse_bridge_message(raw);
  g_free(raw);
  if (!message.ok()) {
    webkit_script_message_reply_return_error_message(reply, message.error().c_str());
    return;
  }
  if (message->kind == BridgeMessage::Kind::PageReady) {
    // Unanswered, WebKit resolves the page's promise by itself.
    if (!page_ready_) logging::info(kLogTarget, "page ready");
    page_ready_ = true;
    return;
  }
  auto slot = make_reply_slot(reply);
  logging::trace(kLogTarget, "invoke {}", message->command);
  Invocation call{
      std::move(message->command), std::move(message->args), source(), handle_, handle_, parts_.state, nullptr};
  call.answer = [slot, id = message->id](Result<Json> result) {
    post_to_main([slot, text = answer_text(id, result)] { send_answer(slot, text); });
  };
  route_call(std::move(call), routes());
}

void GtkApp::open_with_opener(const std::string& url) {
  Invocation call{"plugin:opener|open_url", Json{{"url", url}}, source(), handle_, handle_, parts_.state, nullptr};
  call.answer = [url](Result<Json> result) {
    if (!result.ok()) logging::warn(kLogTarget, "failed to open {}: {}", url, result.error());
  };
  route_call(std::move(call), routes());
}

bool GtkApp::on_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri != nullptr ? uri : "";
  const bool external_scheme = target.starts_with("http:") || target.starts_with("https:") ||
                               target.starts_with("mailto:") || target.starts_with("tel:");
  const guint mods = webkit_navigation_action_get_modifiers(action);
  const bool plain_primary_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_get_mouse_button(action) == 1 && (mods & (GDK_META_MASK | GDK_MOD1_MASK)) == 0;
  const char* frame = webkit_navigation_action_get_frame_name(action);
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
                          (frame == nullptr || std::string_view(frame) == "_blank");
  if (link_clicks_to_opener_ && plain_primary_click && external_scheme && !is_app_uri(uri) &&
      (new_window || (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0)) {
    webkit_policy_decision_ignore(decision);
    open_with_opener(std::string(target));
    return TRUE;
  }
  // about:srcdoc only ever loads into a frame. about:blank is refused like any foreign page: the
  // top frame would be left without the bridge, and a frame created empty already holds it.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !(is_app_uri(uri) || target == "about:srcdoc")) {
    logging::debug(kLogTarget, "refused navigation to {}", target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void GtkApp::on_scheme_request(WebKitURISchemeRequest* request) {
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  if (path.empty() || path == "/") path = "/index.html";
  const assets::EmbeddedAsset* asset =
      identity_.assets.table != nullptr ? assets::find_asset(*identity_.assets.table, path) : nullptr;
  auto plain = asset != nullptr ? assets::decompress_asset(*asset) : Result<std::string>(make_error("Not Found"));
  const bool found = plain.ok();
  auto* body = new std::string(found ? std::move(plain).value() : std::string("Not Found"));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  const std::string type = found ? std::string(asset->content_type) : "text/plain";
  webkit_uri_scheme_response_set_status(response, found ? 200 : 404, found ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The page's own fetches see the type too, not only the loader.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

Result<std::unique_ptr<App>> create_gtk_app(AppParts parts, ShellIdentity identity, LaunchOptions launch) {
  main_thread = g_thread_self();
  logging::route_glib_messages_to_log();
  if (!gtk_init_check(nullptr, nullptr)) return make_error("failed to initialise GTK: no display could be opened");
  if (identity.windows.empty()) return make_error("the application context defines no window");
  auto app = std::make_unique<GtkApp>(std::move(parts), std::move(identity), std::move(launch));
  auto started = app->start();
  if (!started.ok()) return std::move(started).take_error();
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace pelmoran::webview
