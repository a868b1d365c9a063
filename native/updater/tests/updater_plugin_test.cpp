// The shell's updater and process plugins, called through the real call router, against a real
// HTTPS update service on 127.0.0.1. Only the application runtime below the plugins is a stand-in.
#include "updater/updater_plugin.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/webview/call_router.h"
#include "test_update_service.h"
#include "updater/semantic_version.h"

namespace pelmoran::updater {
namespace {
namespace fs = std::filesystem;
using test_support::TestUpdateService;

// The same path is served by the update service and passed to put, put_status and clear_markers,
// so every check in these tests reads this one manifest.
constexpr const char* kManifestPath = "/api/updater/play";
constexpr const char* kRunning = "0.1.21";

// A shell script that writes its version and a newline into the file named by its first argument.
// Run with root_/ran as $1, reading that file shows which program ran, e.g. "0.3.0\n".
std::string program_script(const std::string& version) { return "#!/bin/sh\necho " + version + " > \"$1\"\n"; }

// Gives the plugins a fixed identity and an event hub; the handle and windows are null, the data
// folder is an error, and menu and exit do nothing. restart_impl records a test failure, so a
// restart can pass only by the process plugin's own exec.
class StandInRuntime : public webview::AppRuntime {
 public:
  explicit StandInRuntime(webview::ShellIdentity identity) : identity_(std::move(identity)) {}

 protected:
  const webview::ShellIdentity& identity_impl() const override { return identity_; }
  AppHandlePtr handle_impl() const override { return nullptr; }
  webview::EventHub& events_impl() override { return events_; }
  webview::WindowControl* window_impl(std::string_view) override { return nullptr; }
  Result<fs::path> app_data_dir_impl() const override { return make_error("no data folder"); }
  Result<void> set_menu_impl(const webview::Menu&) override { return {}; }
  void exit_impl(int) override {}
  void restart_impl() override { ADD_FAILURE() << "the shell's own restart must not be used"; }
  void route_link_clicks_to_opener_impl() override {}

 private:
  webview::ShellIdentity identity_;
  // Both callbacks drop what they receive, so events the plugins emit go nowhere.
  webview::EventHub events_{[](std::function<void()>) {}, [](const std::string&) {}};
};

// result starts as an error, so the default Answered that call returns on timeout is never ok.
struct Answered {
  Result<Json> result = make_error("unanswered");
  std::thread::id thread;
};

class UpdaterPluginTest : public ::testing::Test {
 protected:
  // One service serves every test in the suite; each test sets the manifest or status it relies
  // on.
  static void SetUpTestSuite() { service_ = new TestUpdateService(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(service_->running());
    // Each test gets a fresh folder holding bin/pelmoran-play, a script reporting kRunning; mode
    // 0755 lets the restart exec it, and the install carries that mode over.
    root_ = test_support::make_temp_dir();
    program_ = root_ / "bin" / "pelmoran-play";
    test_support::write_file(program_, program_script(kRunning));
    fs::permissions(program_, fs::perms(0755));
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }

  // The plugins as start-up registers them, initialised with an identity holding `updater_settings`.
  void start(Json updater_settings) {
    webview::ShellIdentity identity;
    identity.plugins = Json::object();
    // A null argument leaves plugins without an "updater" entry, which the unconfigured case
    // relies on.
    if (!updater_settings.is_null()) identity.plugins["updater"] = std::move(updater_settings);
    identity.version = kRunning;
    runtime_ = std::make_unique<StandInRuntime>(std::move(identity));
    // The restart command line is the program followed by root_/ran, which the script receives as
    // $1.
    UpdaterLaunch launch{program_, {program_.string(), (root_ / "ran").string()}, this_platform(), {}};
    // Trusting the service's CA lets HTTPS to the local service verify.
    launch.transport.ca_file = service_->ca_file();
    // Clearing lets a second start replace the first set of plugins instead of adding to it.
    plugins_.clear();
    // The process plugin gets the same executable and argv as the updater, so a restart runs the
    // file the install replaced.
    plugins_.push_back(webview::make_process_plugin(program_restart(launch.executable, launch.argv)));
    plugins_.push_back(make_updater_plugin(launch));
    // Every plugin is initialised with the runtime before any call is routed to it.
    for (auto& plugin : plugins_) plugin->initialize(*runtime_);
  }
  void start() {
    start(Json{{"endpoints", {service_->url(kManifestPath)}},
               {"pubkey", service_->pubkey_setting(test_support::SigningKey::Trusted)}});
  }

  // Routes one invocation and blocks until its resolver fulfils the promise. The promise is shared
  // with the resolver, which may run later on another thread.
  Answered call(const std::string& name, Json args) {
    auto promise = std::make_shared<std::promise<Answered>>();
    auto future = promise->get_future();
    webview::Invocation call{name,
                             std::move(args),
                             webview::CallSource{"main", "main", true, "pelmoran://localhost/"},
                             nullptr,
                             nullptr,
                             nullptr,
                             [promise](Result<Json> r) {
                               // The thread id lets a test tell whether the answer came from a
                               // worker thread.
                               promise->set_value(Answered{std::move(r), std::this_thread::get_id()});
                             }};
    // admission_ admits every call and handler_ declines each one, so every command reaches the
    // plugins.
    webview::route_call(std::move(call), webview::Routes{admission_, handler_, plugins_});
    // A hang becomes a test failure after 60 seconds instead of blocking the suite; the returned
    // default holds the "unanswered" error.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << name << " was never answered";
      return {};
    }
    return future.get();
  }

  void publish(const std::string& version) const {
    const std::string artifact = "/releases/pelmoran-play-" + version;
    service_->clear_markers(kManifestPath);
    service_->put(artifact, program_script(version));
    test_support::SignOptions sign;
    // The trusted comment names the same version as the manifest, which the install requires
    // before it downloads anything.
    sign.trusted_comment = "timestamp:1765000000 file:pelmoran-play version:" + version;
    Json manifest = {{"version", version},
                     {"notes", "Faster cue loading."},
                     {"pub_date", "2026-12-01T10:00:00Z"},
                     {"platforms",
                      {{"linux-" + this_platform().arch,
                        {{"url", service_->url(artifact)},
                         {"signature", TestUpdateService::base64(service_->sign(program_script(version), sign))}}}}}};
    service_->put(kManifestPath, manifest.dump());
  }

  static TestUpdateService* service_;
  fs::path root_;
  fs::path program_;
  std::unique_ptr<StandInRuntime> runtime_;
  std::vector<webview::PluginPtr> plugins_;
  webview::Admission admission_ = [](const webview::CallSource&, std::string_view) { return true; };
  webview::CommandHandler handler_ = [](webview::Invocation&) { return false; };
};

TestUpdateService* UpdaterPluginTest::service_ = nullptr;

TEST_F(UpdaterPluginTest, CheckAnswersNullWhenUpToDateAndTheRecordOfANewerRelease) {
  start();
  // 204 tells the updater it is up to date, so the check answers null rather than an error.
  service_->put_status(kManifestPath, 204);
  Answered none = call("plugin:updater|check", Json::object());
  ASSERT_TRUE(none.result.ok()) << none.result.error();
  EXPECT_TRUE(none.result->is_null());
  EXPECT_NE(none.thread, std::this_thread::get_id());  // the network work ran off the calling thread

  publish("0.2.0");
  Answered found = call("plugin:updater|check", Json::object());
  ASSERT_TRUE(found.result.ok()) << found.result.error();
  const Json& record = *found.result;
  // This rid is the handle that download_and_install takes to act on the record.
  EXPECT_TRUE(record.at("rid").is_number_unsigned());
  EXPECT_EQ(record.at("currentVersion"), kRunning);
  EXPECT_EQ(record.at("version"), "0.2.0");
  EXPECT_EQ(record.at("date"), "2026-12-01T10:00:00Z");
  EXPECT_EQ(record.at("body"), "Faster cue loading.");
  EXPECT_EQ(record.at("rawJson").at("version"), "0.2.0");
}

TEST_F(UpdaterPluginTest, RefusedCallsAnswerAClearText) {
  start();
  struct Case {
    std::string name;
    Json args;
    std::string error;
  };
  // Each call is paired with its exact error text. 4294967296 is 2^32, one past the 32-bit range,
  // and the message shows it as sent rather than wrapped. download and install on their own are
  // not commands at all.
  const Case cases[] = {
      {"plugin:updater|download_and_install",
       {{"onEvent", "__CHANNEL__:1"}, {"rid", 999U}},
       "No pending update with id 999"},
      {"plugin:updater|download_and_install",
       {{"onEvent", "__CHANNEL__:1"}, {"rid", 4294967296ULL}},
       "No pending update with id 4294967296"},
      {"plugin:updater|download_and_install",
       {{"rid", 1}},
       "invalid args `onEvent` for command `download_and_install`: command download_and_install missing required "
       "key onEvent"},
      {"plugin:updater|download_and_install",
       {{"onEvent", "progress"}, {"rid", 1}},
       "invalid args `onEvent` for command `download_and_install`: expected a channel, got \"progress\""},
      {"plugin:updater|download_and_install",
       {{"onEvent", "__CHANNEL__:1"}},
       "invalid args `rid` for command `download_and_install`: command download_and_install missing required key rid"},
      {"plugin:updater|download", {{"onEvent", "__CHANNEL__:1"}}, "Command plugin:updater|download not found"},
      {"plugin:updater|install", {{"rid", 1}}, "Command plugin:updater|install not found"},
  };
  for (const Case& c : cases) {
    Answered answered = call(c.name, c.args);
    ASSERT_FALSE(answered.result.ok()) << c.name << " " << c.args.dump();
    EXPECT_EQ(answered.result.error(), c.error) << c.args.dump();
  }

  // A second start replaces the plugins with ones whose identity has no updater settings.
  start(Json(nullptr));  // a build without updater settings still runs, and says why it cannot update
  Answered unconfigured = call("plugin:updater|check", Json::object());
  ASSERT_FALSE(unconfigured.result.ok());
  // rfind at position 0 tests that the error starts with this prefix.
  EXPECT_EQ(unconfigured.result.error().rfind("The updater is not configured: ", 0), 0u) << unconfigured.result.error();
}

// The page's road: check, download and install with an ignored channel, then the process restart,
// which runs the newly installed program from the path resolved at start-up.
TEST_F(UpdaterPluginTest, InstallThenProcessRestartRunsTheNewProgram) {
  start();
  publish("0.3.0");
  Answered found = call("plugin:updater|check", Json::object());
  ASSERT_TRUE(found.result.ok()) << found.result.error();
  // rid is kept as Json so it is passed back exactly as received.
  const Json rid = found.result->at("rid");

  Answered installed = call("plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:7"}, {"rid", rid}});
  ASSERT_TRUE(installed.result.ok()) << installed.result.error();
  EXPECT_TRUE(installed.result->is_null());
  // The installed program's bytes now equal the 0.3.0 script at the original path.
  EXPECT_EQ(test_support::read_file(program_), program_script("0.3.0"));

  // A successful restart execs and replaces the calling process, so it runs in a child. The new
  // script writes "ran" and exits 0, while exit codes 3 and 4 mark the restart returning instead.
  pid_t child = ::fork();
  if (child == 0) {
    Answered failed = call("plugin:process|restart", Json::object());  // returns only when the exec failed
    ::_exit(failed.result.ok() ? 4 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // "ran" holds the new version, so the restart ran the replaced file with the start-up argv.
  EXPECT_EQ(test_support::read_file(root_ / "ran"), "0.3.0\n");

  // A restart that cannot exec answers the failure instead of pretending to restart.
  fs::remove(program_);
  // With the program gone the exec fails, so the restart answers in this process instead of
  // replacing it.
  Answered failed = call("plugin:process|restart", Json::object());
  ASSERT_FALSE(failed.result.ok());
  EXPECT_EQ(failed.result.error().rfind("Failed to restart ", 0), 0u) << failed.result.error();
}

}  // namespace
}  // namespace pelmoran::updater
