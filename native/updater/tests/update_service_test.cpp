// The updater against a real HTTPS update service on 127.0.0.1 (test CA, minisign keys made here).
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <numeric>
#include <thread>

#include "platform/core/outside_json.h"
#include "test_support/nested_json.h"
#include "test_update_service.h"
#include "updater/minisign.h"
#include "updater/updater.h"

namespace pelmoran::updater {
namespace {
namespace fs = std::filesystem;
using test_support::SigningKey;
using test_support::SignOptions;
using test_support::TestUpdateService;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr const char* kManifestPath = "/api/updater/play";
constexpr const char* kRunning = "0.1.21";
constexpr mode_t kProgramMode = 0750;

// The "program": a shell script that writes its version into the file named by its argument.
std::string program_script(const std::string& version) { return "#!/bin/sh\necho " + version + " > \"$1\"\n"; }
std::string artifact_path(const std::string& version) { return "/releases/pelmoran-play-" + version; }
std::string platform_key() { return "linux-" + this_platform().arch; }

SignOptions legacy_form() {
  SignOptions o;
  o.legacy = true;
  return o;
}
SignOptions signed_by(SigningKey key) {
  SignOptions o;
  o.key = key;
  return o;
}
SignOptions with_comment(std::string trusted_comment) {
  SignOptions o;
  o.trusted_comment = std::move(trusted_comment);
  return o;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new TestUpdateService(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(service_->running());
    root_ = test_support::make_temp_dir();
    fs::permissions(root_, fs::perms(0755));  // an unprivileged user must reach the install folder
    install_dir_ = root_ / "bin";
    program_ = install_dir_ / "pelmoran-play";
    test_support::write_file(program_, program_script(kRunning));
    fs::permissions(program_, fs::perms(kProgramMode));
  }

  void TearDown() override {
    std::error_code ec;
    fs::permissions(install_dir_, fs::perms(0755), ec);
    fs::remove_all(root_, ec);
  }

  UpdaterSettings settings(SigningKey key = SigningKey::Trusted) const {
    return UpdaterSettings{{service_->url(kManifestPath)}, service_->pubkey_setting(key)};
  }
  TransportOptions options() const {
    TransportOptions o;
    o.ca_file = service_->ca_file();
    return o;
  }

  static std::string signed_for(const std::string& version, SignOptions sign = {}) {
    if (sign.trusted_comment.empty())
      sign.trusted_comment = "timestamp:1765000000 file:pelmoran-play version:" + version;
    return TestUpdateService::base64(service_->sign(program_script(version), sign));
  }

  // Puts a release of `version` (its artifact and a manifest offering it) on the service.
  Json publish(const std::string& version, const SignOptions& sign = {}) const {
    service_->clear_markers(kManifestPath);
    service_->clear_markers(artifact_path(version));
    service_->put(artifact_path(version), program_script(version));
    Json manifest = {{"version", version},
                     {"notes", "Faster cue loading.\nFixes the fade curve."},
                     {"pub_date", "2026-12-01T10:00:00Z"},
                     {"platforms",
                      {{"windows-x86_64", {{"url", service_->url("/releases/setup.exe")}, {"signature", "eA=="}}},
                       {platform_key(),
                        {{"url", service_->url(artifact_path(version))}, {"signature", signed_for(version, sign)}}}}}};
    service_->put(kManifestPath, manifest.dump());
    return manifest;
  }

  PendingUpdate check_pending() const {
    auto found = check_for_update(settings(), kRunning, this_platform(), options());
    EXPECT_TRUE(found.ok()) << found.error();
    EXPECT_TRUE(found.ok() && found->has_value());
    return found.ok() && found->has_value() ? **found : PendingUpdate{};
  }

  std::size_t requests_of(const std::string& path) const {
    auto paths = service_->requested_paths();
    return static_cast<std::size_t>(std::count(paths.begin(), paths.end(), path));
  }

  static TestUpdateService* service_;
  fs::path root_;
  fs::path install_dir_;
  fs::path program_;
};

TestUpdateService* UpdaterTest::service_ = nullptr;

TEST_F(UpdaterTest, CheckAnswersNoneOn204AndTellsTheServiceWhatRuns) {
  service_->put_status(kManifestPath, 204);
  auto found = check_for_update(settings(), kRunning, this_platform("appimage"), options());
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_FALSE(found->has_value());
  EXPECT_EQ(service_->last_request_headers(kManifestPath), Json({{"pelmoran-current-version", kRunning},
                                                                 {"pelmoran-target", "linux"},
                                                                 {"pelmoran-arch", this_platform().arch},
                                                                 {"pelmoran-bundle-type", "appimage"}}));
}

TEST_F(UpdaterTest, CheckFindsANewerReleaseAndAnswersItsRecord) {
  Json manifest = publish("0.2.0");
  PendingUpdate update = check_pending();
  EXPECT_EQ(update.download_url, service_->url(artifact_path("0.2.0")));

  PendingUpdateStore store;
  std::uint32_t first = store.insert(update);
  std::uint32_t rid = store.insert(update);
  EXPECT_NE(first, rid);
  ASSERT_TRUE(store.get(rid).ok());
  EXPECT_EQ(update_record_json(rid, store.get(rid).value()),
            Json({{"rid", rid},
                  {"currentVersion", kRunning},
                  {"version", "0.2.0"},
                  {"date", "2026-12-01T10:00:00Z"},
                  {"body", "Faster cue loading.\nFixes the fade curve."},
                  {"rawJson", manifest}}));
  store.erase(rid);
  EXPECT_EQ(store.get(rid).error(), "No pending update with id " + std::to_string(rid));

  // A bundle-specific entry wins over the plain one; without a bundle type the plain one is used.
  manifest["platforms"][platform_key() + "-appimage"] = {{"url", service_->url("/releases/app.AppImage")},
                                                         {"signature", "eA=="}};
  service_->put(kManifestPath, manifest.dump());
  auto bundled = check_for_update(settings(), kRunning, this_platform("appimage"), options());
  ASSERT_TRUE(bundled.ok() && bundled->has_value());
  EXPECT_EQ((*bundled)->download_url, service_->url("/releases/app.AppImage"));
  EXPECT_EQ(check_pending().download_url, service_->url(artifact_path("0.2.0")));
}

TEST_F(UpdaterTest, CheckOffersOnlyNewerVersions) {
  struct Case {
    const char* offered;
    bool found;
  };
  for (const Case& c : {Case{"0.1.21", false}, Case{"0.1.3", false}, Case{"0.1.21-rc.1", false}, Case{"v0.1.20", false},
                        Case{"0.1.22-beta.1", true}, Case{"0.1.21+hotfix", false}, Case{"1.0.0", true}}) {
    Json manifest = {{"version", c.offered},
                     {"platforms", {{platform_key(), {{"url", service_->url("/x")}, {"signature", "eA=="}}}}}};
    service_->put(kManifestPath, manifest.dump());
    auto found = check_for_update(settings(), kRunning, this_platform(), options());
    ASSERT_TRUE(found.ok()) << c.offered << ": " << found.error();
    EXPECT_EQ(found->has_value(), c.found) << c.offered;
  }
}

TEST_F(UpdaterTest, CheckFailuresAnswerAClearText) {
  struct Case {
    const char* name;
    std::function<void(UpdaterSettings&, TransportOptions&)> arrange;
    const char* error;
  };
  const Json other_platform_only = {
      {"version", "0.2.0"}, {"platforms", {{"windows-x86_64", {{"url", "https://x/y"}, {"signature", "eA=="}}}}}};
  const Case cases[] = {
      {"server error", [](auto&, auto&) { service_->put_status(kManifestPath, 500); },
       "the update service answered HTTP 500"},
      {"not JSON", [](auto&, auto&) { service_->put(kManifestPath, "<html>"); }, "not valid JSON"},
      {"no release for this platform", [&](auto&, auto&) { service_->put(kManifestPath, other_platform_only.dump()); },
       "offers nothing for linux-"},
      {"version is not semantic",
       [](auto&, auto&) { service_->put(kManifestPath, R"({"version":"latest","platforms":{}})"); },
       "\"latest\" is not a semantic version"},
      {"manifest over the size cap", [](auto&, TransportOptions& o) { o.max_manifest_bytes = 8; },
       "larger than the limit of 8 bytes"},
      {"http endpoint",
       [](UpdaterSettings& s, auto&) {
         s.endpoints = {"http://127.0.0.1:" + std::to_string(service_->port()) + kManifestPath};
       },
       "is not an HTTPS address"},
      {"redirect to http",
       [](UpdaterSettings& s, auto&) {
         service_->put_redirect("/moved", "http://127.0.0.1:" + std::to_string(service_->port()) + kManifestPath);
         s.endpoints = {service_->url("/moved")};
       },
       "Update check failed: "},
      {"certificate from an unknown CA", [](auto&, TransportOptions& o) { o.ca_file.reset(); }, "certificate"},
      {"a manifest that trickles in at 2 bytes a second, too fast to count as stalled",
       [](auto&, TransportOptions& o) {
         service_->serve_trickle(kManifestPath, 2);
         o.check_time_limit = 1500ms;
       },
       "Update check failed: the update service sent no complete answer within 1500 ms"},
  };
  for (const auto& c : cases) {
    publish("0.2.0");
    UpdaterSettings s = settings();
    TransportOptions o = options();
    c.arrange(s, o);
    auto found = check_for_update(s, kRunning, this_platform(), o);
    ASSERT_FALSE(found.ok()) << c.name;
    EXPECT_THAT(found.error(), HasSubstr("Update check failed: ")) << c.name;
    EXPECT_THAT(found.error(), HasSubstr(c.error)) << c.name;
  }

  // A failing endpoint is skipped for the next one.
  publish("0.2.0");
  UpdaterSettings two = settings();
  two.endpoints.insert(two.endpoints.begin(), service_->url("/gone"));
  service_->put_status("/gone", 503);
  auto found = check_for_update(two, kRunning, this_platform(), options());
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(found->has_value());
}

// A hostile service can nest its manifest deeper than any stack; the check refuses it before the
// record that copies the whole manifest is built.
TEST_F(UpdaterTest, ManifestNestingIsBoundedBeforeItsRecordIsBuilt) {
  using pelmoran::test_support::nested_json;
  using pelmoran::test_support::Nesting;
  const std::string too_deep = "Update check failed: the release manifest is nested deeper than 128 levels";
  for (Nesting nesting : {Nesting::Arrays, Nesting::Objects}) {
    // The manifest object is the first level.
    Json manifest = publish("0.2.0");
    manifest["extra"] = Json::parse(nested_json(kMaxOutsideJsonDepth - 1, nesting));
    service_->put(kManifestPath, manifest.dump());
    PendingUpdate update = check_pending();
    EXPECT_EQ(update_record_json(1, update).at("rawJson"), manifest);

    manifest["extra"] = Json::array({manifest["extra"]});
    service_->put(kManifestPath, manifest.dump());
    auto refused = check_for_update(settings(), kRunning, this_platform(), options());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), too_deep);
  }
  // Just under the size cap: 480,000 levels.
  const std::string deep = nested_json(480'000, Nesting::Arrays);
  ASSERT_LT(deep.size(), 1u << 20);
  service_->put(kManifestPath, deep);
  auto refused = check_for_update(settings(), kRunning, this_platform(), options());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), too_deep);
}

class UpdaterInstallTest : public UpdaterTest, public ::testing::WithParamInterface<bool> {};

// The whole road the page takes, through the commands the shell's glue calls.
TEST_P(UpdaterInstallTest, InstallReplacesTheProgramAndTheRestartRunsTheNewOne) {
  publish("0.2.0", GetParam() ? legacy_form() : SignOptions{});
  const fs::path out = root_ / "ran";
  UpdaterCommands commands(
      UpdaterStartup{settings(), kRunning, program_, {program_.string(), out.string()}, this_platform(), options()});

  auto record = commands.check();
  ASSERT_TRUE(record.ok()) << record.error();
  ASSERT_TRUE(record->is_object());
  EXPECT_EQ(record->at("version"), "0.2.0");
  auto rid = record->at("rid").get<std::uint32_t>();
  EXPECT_EQ(commands.download_and_install(rid + 1, {}).error(), "No pending update with id " + std::to_string(rid + 1));

  std::vector<Json> messages;
  auto installed = commands.download_and_install(rid, [&](const Json& m) { messages.push_back(m); });
  ASSERT_TRUE(installed.ok()) << installed.error();

  const std::string expected = program_script("0.2.0");
  EXPECT_EQ(test_support::read_file(program_), expected);
  EXPECT_EQ(mode_of(program_), kProgramMode);
  EXPECT_EQ(folder_entries(install_dir_), std::vector<std::string>{"pelmoran-play"});

  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(),
            Json::parse(R"({"event":"Started","data":{"contentLength":)" + std::to_string(expected.size()) + "}}"));
  EXPECT_EQ(messages.back(), Json::parse(R"({"event":"Finished"})"));
  std::uint64_t received = 0;
  for (const auto& m : messages)
    if (m.at("event") == "Progress") received += m.at("data").at("chunkLength").get<std::uint64_t>();
  EXPECT_EQ(received, expected.size());

  // The restart re-executes the path resolved before the install: the new program runs.
  pid_t child = ::fork();
  if (child == 0) {
    auto restarted = commands.restart();
    ::_exit(restarted.ok() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(test_support::read_file(out), "0.2.0\n");

  EXPECT_THAT(restart_program(root_ / "missing", {}).error(), HasSubstr("Failed to restart"));
}

INSTANTIATE_TEST_SUITE_P(SignatureForms, UpdaterInstallTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Legacy" : "Prehashed";
                         });

TEST_F(UpdaterTest, RefusedUpdatesLeaveTheInstalledProgramUntouched) {
  struct Case {
    const char* name;
    std::function<void(PendingUpdate&, UpdaterSettings&, TransportOptions&)> arrange;
    const char* error;
    bool downloads;  // whether the refusal came only after the download
  };
  const std::string artifact = artifact_path("0.2.0");
  const std::string plain_http = "http://127.0.0.1:" + std::to_string(service_->port()) + artifact;
  auto tamper = [&] { service_->put(artifact, program_script("0.2.0") + "rm -rf \"$HOME\"\n"); };
  const Case cases[] = {
      {"tampered artifact", [&](auto&, auto&, auto&) { tamper(); },
       "Update signature does not match the downloaded file", true},
      {"tampered artifact, legacy signature",
       [&](PendingUpdate& u, auto&, auto&) {
         u.signature = signed_for("0.2.0", legacy_form());
         tamper();
       },
       "Update signature does not match the downloaded file", true},
      {"signed with another key",
       [&](PendingUpdate& u, auto&, auto&) { u.signature = signed_for("0.2.0", signed_by(SigningKey::Stranger)); },
       "Update signature was made with another key", false},
      {"settings hold another key", [&](auto&, UpdaterSettings& s, auto&) { s = settings(SigningKey::Stranger); },
       "Update signature was made with another key", false},
      {"trusted comment edited",
       [&](PendingUpdate& u, auto&, auto&) {
         std::string text = decode_base64_text(u.signature).value();
         text.replace(text.find("timestamp:"), 10, "timestamp:9");
         u.signature = TestUpdateService::base64(text);
       },
       "trusted comment was not signed by the update key", false},
      {"old signed build offered as a new version",
       [&](PendingUpdate& u, auto&, auto&) {
         service_->put(artifact, program_script("0.1.20"));
         u.signature = signed_for("0.1.20");
       },
       "Update signature was made for version 0.1.20, not for the offered version 0.2.0", false},
      {"signature names no version",
       [&](PendingUpdate& u, auto&, auto&) { u.signature = signed_for("0.2.0", with_comment("file:x")); },
       "Update signature does not name the version", false},
      {"older version, properly signed",
       [&](PendingUpdate& u, auto&, auto&) {
         u.version = "0.1.20";
         u.signature = signed_for("0.1.20");
       },
       "Refusing to install version 0.1.20: it is not newer than the running version 0.1.21", false},
      {"equal version, properly signed",
       [&](PendingUpdate& u, auto&, auto&) {
         u.version = kRunning;
         u.signature = signed_for(kRunning);
       },
       "is not newer than the running version", false},
      {"malformed signature", [](PendingUpdate& u, auto&, auto&) { u.signature = TestUpdateService::base64("junk"); },
       "Invalid update signature", false},
      {"malformed public key", [](auto&, UpdaterSettings& s, auto&) { s.pubkey = "@@"; }, "Invalid update public key",
       false},
      {"download over http", [&](PendingUpdate& u, auto&, auto&) { u.download_url = plain_http; },
       "Download refused: http://127.0.0.1", false},
      {"redirect to http",
       [&](PendingUpdate& u, auto&, auto&) {
         service_->put_redirect("/releases/moved", plain_http);
         u.download_url = service_->url("/releases/moved");
       },
       "Download failed: ", false},
      {"certificate from an unknown CA", [](auto&, auto&, TransportOptions& o) { o.ca_file.reset(); },
       "Download failed: SSL certificate problem", false},
      {"missing on the server",
       [](PendingUpdate& u, auto&, auto&) { u.download_url = service_->url("/releases/none"); },
       "Download failed: the update service answered HTTP 404", false},
      {"larger than the cap", [](auto&, auto&, TransportOptions& o) { o.max_download_bytes = 16; },
       "Download failed: the download is larger than the limit of 16 bytes", true},
      {"larger than the cap, no length announced",
       [&](auto&, auto&, TransportOptions& o) {
         service_->serve_chunked(artifact);
         o.max_download_bytes = 16;
       },
       "Download failed: the download is larger than the limit of 16 bytes", true},
      {"a download that trickles in at 2 bytes a second",
       [&](auto&, auto&, TransportOptions& o) {
         service_->serve_trickle(artifact, 2);
         o.download_time_limit = 2s;
       },
       "Download failed: the transfer did not finish within 2 seconds", true},
  };
  for (const auto& c : cases) {
    publish("0.2.0");
    PendingUpdate update = check_pending();
    UpdaterSettings s = settings();
    TransportOptions o = options();
    c.arrange(update, s, o);
    std::size_t before = requests_of(artifact);

    auto installed = download_and_install(update, s, program_, {}, o);
    ASSERT_FALSE(installed.ok()) << c.name;
    EXPECT_THAT(installed.error(), HasSubstr(c.error)) << c.name;
    EXPECT_EQ(requests_of(artifact) > before, c.downloads) << c.name;
    EXPECT_EQ(test_support::read_file(program_), program_script(kRunning)) << c.name;
    EXPECT_EQ(mode_of(program_), kProgramMode) << c.name;
    EXPECT_EQ(folder_entries(install_dir_), std::vector<std::string>{"pelmoran-play"}) << c.name;
  }
}

TEST_F(UpdaterTest, UnwritableInstallFolderIsRefusedBeforeDownloading) {
  publish("0.2.0");
  PendingUpdate update = check_pending();
  fs::permissions(install_dir_, fs::perms(0555));
  const UpdaterSettings s = settings();
  const TransportOptions o = options();
  const std::size_t before = requests_of(artifact_path("0.2.0"));

  // Root writes anywhere, so as root the call runs in a child that has dropped to "nobody".
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(4);
    auto installed = download_and_install(update, s, program_, {}, o);
    std::string text = installed.ok() ? "installed" : installed.error();
    (void)!::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_THAT(text, HasSubstr("Cannot install the update: the folder " + install_dir_.string() + " is not writable"));
  EXPECT_EQ(requests_of(artifact_path("0.2.0")), before);
  EXPECT_EQ(test_support::read_file(program_), program_script(kRunning));
}

// The program being replaced is running: writing into it would fail ("Text file busy").
TEST_F(UpdaterTest, InstallsOverTheProgramWhileItRuns) {
  fs::copy_file("/bin/sleep", program_, fs::copy_options::overwrite_existing);
  fs::permissions(program_, fs::perms(kProgramMode));
  pid_t running = ::fork();
  if (running == 0) {
    ::execl(program_.c_str(), "pelmoran-play", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until the exec has happened the file is not busy; wait until the child's image is the program.
  for (int i = 0; i < 200 && fs::read_symlink("/proc/" + std::to_string(running) + "/exe") != program_; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  publish("0.2.0");
  auto installed = download_and_install(check_pending(), settings(), program_, {}, options());
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(test_support::read_file(program_), program_script("0.2.0"));
}

}  // namespace
}  // namespace pelmoran::updater
