/*
 * Tests start-up from several sides: the named start-up thread and its stack, the application
 * menu, the setup hook against a windowless runtime, the exit status of each start-up failure, the
 * admission of framework commands and the plugin order. The setup cases and the failure cases run
 * inside EXPECT_EXIT, so each gets its own process. The once-per-process log sink, APP_HANDLE and
 * toolkit state then start fresh in every case. The child reports its verdict only through its
 * exit code.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/run.h"
#include "app/startup_thread.h"
#include "log_sink/app_handle_slot.h"
#include "platform/logging/log.h"

namespace pelmoran::app {
namespace {

namespace fs = std::filesystem;
using webview::PredefinedItem;

TEST(StartupThread, RunsOnANamedThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  // Sixteen bytes is the Linux limit for a thread name, the terminating NUL included, so the
  // buffer holds any name pthread_getname_np can return.
  char name[16] = {};
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  auto started = run_on_named_thread("app-context", kStartupStackBytes, [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    other_thread = !pthread_equal(caller, pthread_self());
  });
  ASSERT_TRUE(started.ok());
  // pthread_getattr_np reports the stack the thread actually got, which may be larger than the
  // request, hence a lower bound rather than equality.
  EXPECT_GE(stack, std::size_t{8 * 1024 * 1024});
  EXPECT_STREQ(name, "app-context");
  EXPECT_TRUE(other_thread);
}

TEST(StartupThread, AThreadThatCannotStartRunsNothing) {
  bool ran = false;
  // A one-byte stack is below PTHREAD_STACK_MIN, so pthread_attr_setstacksize fails,
  // pthread_create is skipped and the body never runs.
  EXPECT_FALSE(run_on_named_thread("app-context", 1, [&] { ran = true; }).ok());
  EXPECT_FALSE(ran);
}

TEST(ApplicationMenu, TwoSubmenusInTheirOrder) {
  auto menu = application_menu();
  ASSERT_TRUE(menu.ok());
  ASSERT_EQ(menu->submenus.size(), 2u);
  EXPECT_EQ(menu->submenus[0].title, "Pelmoran Design");
  EXPECT_EQ(menu->submenus[1].title, "Edit");
  EXPECT_TRUE(menu->submenus[0].enabled && menu->submenus[1].enabled);
  EXPECT_EQ(menu->submenus[0].items,
            (std::vector<PredefinedItem>{PredefinedItem::Hide, PredefinedItem::HideOthers, PredefinedItem::ShowAll,
                                         PredefinedItem::Separator, PredefinedItem::Quit}));
  EXPECT_EQ(menu->submenus[1].items,
            (std::vector<PredefinedItem>{PredefinedItem::Undo, PredefinedItem::Redo, PredefinedItem::Separator,
                                         PredefinedItem::Cut, PredefinedItem::Copy, PredefinedItem::Paste,
                                         PredefinedItem::SelectAll}));
}

// Counts every event emitted through the handle. The first SetupApp case expects exactly one after
// a single logging::info call, so that log line reaches the page through APP_HANDLE.
struct CountingHandle : AppHandle {
  int emitted = 0;
  void emit_impl(std::string_view, const Json&) override { ++emitted; }
};

// The setup hook's view of the application, without a window.
class FakeRuntime : public webview::AppRuntime {
 public:
  // Starts as an error, so by default setup_app takes the path where the data folder cannot be
  // resolved and writes the log in the working folder.
  Result<fs::path> data_dir = make_error("unresolved");
  std::optional<webview::Menu> menu;
  std::shared_ptr<CountingHandle> app_handle = std::make_shared<CountingHandle>();

 protected:
  const webview::ShellIdentity& identity_impl() const override { return identity_; }
  AppHandlePtr handle_impl() const override { return app_handle; }
  webview::EventHub& events_impl() override { return hub_; }
  // No window exists, so any window lookup by label answers null.
  webview::WindowControl* window_impl(std::string_view) override { return nullptr; }
  Result<fs::path> app_data_dir_impl() const override { return data_dir; }
  Result<void> set_menu_impl(const webview::Menu& m) override {
    menu = m;
    return {};
  }
  void exit_impl(int) override {}
  void restart_impl() override {}
  void route_link_clicks_to_opener_impl() override {}

 private:
  webview::ShellIdentity identity_;
  // Both callables do nothing, so the hub neither schedules work nor writes anything out.
  webview::EventHub hub_{[](std::function<void()>) {}, [](const std::string&) {}};
};

// The pid suffix keeps concurrent runs of the test binary out of each other's folders. remove_all
// first clears whatever an earlier run with the same pid left behind.
fs::path fresh_dir(const char* name) {
  fs::path dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Reads the whole file. A file that is missing or unreadable reads as empty text, so the answer is
// false rather than an error.
bool file_has(const fs::path& path, const std::string& text) {
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all.find(text) != std::string::npos;
}

// The log sink and APP_HANDLE are once-per-process, so each case runs in a child process.
TEST(SetupApp, AnUnresolvableDataFolderPutsTheLogInTheWorkingFolder) {
  const fs::path work = fresh_dir("pelmoran-setup-cwd");
  EXPECT_EXIT(
      {
        fs::current_path(work);
        FakeRuntime app;
        const bool ok = setup_app(app).ok() && app.menu.has_value() && log_sink::app_handle() == app.app_handle.get();
        logging::info("pelmoran::test", "into the working folder");
        const bool logged =
            file_has(work / "pelmoran.log", "[INFO] [SYS] into the working folder") && app.app_handle->emitted == 1;
        std::_Exit(ok && logged ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  fs::remove_all(work);
}

TEST(SetupApp, AFolderThatCannotBeCreatedStillSetsMenuAndHandle) {
  const fs::path base = fresh_dir("pelmoran-setup-ro");
  EXPECT_EXIT(
      {
        FakeRuntime app;
        // A regular file where a parent folder should be: creating the folder fails for root too.
        std::ofstream(base / "blocker") << "x";
        app.data_dir = base / "blocker" / "com.pelmoran.play";
        const bool ok = setup_app(app).ok() && app.menu.has_value() && log_sink::app_handle() == app.app_handle.get();
        logging::info("pelmoran::test", "nowhere to go");
        std::_Exit(ok && !fs::exists(base / "blocker" / "com.pelmoran.play") ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  fs::remove_all(base);
}

TEST(SetupApp, TheDataFolderIsCreatedWithItsParentsAndHoldsTheLog) {
  const fs::path base = fresh_dir("pelmoran-setup-data");
  EXPECT_EXIT(
      {
        FakeRuntime app;
        app.data_dir = base / "a" / "b" / "com.pelmoran.play";
        const bool ok = setup_app(app).ok();
        logging::trace("pelmoran::enttec", "frame");
        std::_Exit(ok && file_has(*app.data_dir / "pelmoran.log", "[TRACE] [DMX] frame") ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  fs::remove_all(base);
}

webview::LaunchOptions no_launch() { return webview::LaunchOptions{{"pelmoran-play"}, "/proc/self/exe", false}; }

TEST(StartupFailures, EndTheProcessWithStatus101) {
  // The threadsafe style re-executes the test binary for each death test instead of only forking,
  // so run_with's threads and the toolkit start in a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StartupSeams no_thread = default_startup_seams();
  // One byte is too small a stack for the start-up thread, so thread creation fails before any
  // context is built.
  no_thread.manifest_stack_bytes = 1;
  EXPECT_EXIT(run_with(no_thread, no_launch()), testing::ExitedWithCode(101),
              "failed to spawn the 8 MiB application context thread");

  StartupSeams failing_context = default_startup_seams();
  failing_context.build_context = [](const assets::EmbeddedAssetSet&) -> Result<manifest::AppContext> {
    return make_error("forced");
  };
  EXPECT_EXIT(run_with(failing_context, no_launch()), testing::ExitedWithCode(101),
              "failed to create the generated application context: forced");

  StartupSeams throwing_context = default_startup_seams();
  throwing_context.build_context = [](const assets::EmbeddedAssetSet&) -> Result<manifest::AppContext> {
    // An exception from the context builder must also end in status 101, with the same message
    // prefix as a returned error.
    throw std::bad_alloc();
  };
  EXPECT_EXIT(run_with(throwing_context, no_launch()), testing::ExitedWithCode(101),
              "failed to create the generated application context");

  // Without a display the toolkit cannot start: building the application fails.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        run_with(default_startup_seams(), no_launch());
      },
      testing::ExitedWithCode(101), "error while running the application: failed to initialise GTK");
}

}  // namespace
}  // namespace pelmoran::app

namespace pelmoran::app {
namespace {

TEST(FrameworkAdmission, TheBuiltContextsAuthorityGuardsFrameworkCommands) {
  // The context is built from an empty asset set, and its authority alone decides each admission
  // below.
  auto context = manifest::build_app_context(assets::EmbeddedAssetSet{});
  ASSERT_TRUE(context.ok()) << context.error();
  ASSERT_NE(context->authority, nullptr);
  const auto admit = framework_admission(context->authority);
  const webview::CallSource own_page{"main", "main", true, "pelmoran://app/index.html"};
  const webview::CallSource other_window{"second", "second", true, "pelmoran://app/index.html"};
  // Differs from own_page only in the boolean and the page URL, and every command is refused to
  // it, including those granted to own_page.
  const webview::CallSource foreign{"main", "main", false, "https://example.invalid/"};
  EXPECT_TRUE(admit(own_page, "plugin:app|version"));
  EXPECT_TRUE(admit(own_page, "plugin:os|hostname"));
  EXPECT_TRUE(admit(other_window, "plugin:dialog|open"));
  EXPECT_FALSE(admit(own_page, "plugin:window|set_title"));
  EXPECT_FALSE(admit(own_page, "plugin:opener|open_path"));
  // Plugin names are matched exactly, case included: the upper-case spelling of an admitted
  // command is refused.
  EXPECT_FALSE(admit(own_page, "plugin:APP|version"));
  EXPECT_FALSE(admit(foreign, "plugin:app|version"));
  // The welcome screen's update road.
  EXPECT_TRUE(admit(own_page, "plugin:updater|check"));
  EXPECT_TRUE(admit(own_page, "plugin:updater|download_and_install"));
  EXPECT_TRUE(admit(own_page, "plugin:process|restart"));
  EXPECT_FALSE(admit(foreign, "plugin:updater|download_and_install"));
}

TEST(FrameworkPlugins, DialogsOpenerOsProcessThenUpdater) {
  webview::LaunchOptions launch;
  // The executable path need not exist for the plugins to be built; only their names and order are
  // checked.
  launch.executable = "/nonexistent/pelmoran-play";
  std::vector<std::string> names;
  for (const auto& plugin : framework_plugins(launch)) names.emplace_back(plugin->name());
  EXPECT_EQ(names, (std::vector<std::string>{"dialog", "opener", "os", "process", "updater"}));
}

}  // namespace
}  // namespace pelmoran::app
