/*
 * Checks how admit_call routes a call by its name, origin and labels against the authority this
 * build resolves, and how CommandAuthority::check_access matches grants by origin and then window
 * or webview label. One authority is built on first use and shared by the tests. Each table row
 * holds a call and its expected route and detail, and every failed expectation is tagged with the
 * call name. Plugin keys with a grant go to their plugin, names without a key go to the dispatcher
 * from the local page, and remote origins are refused.
 */
#include "access/call_admission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmoran::access {
namespace {

const CommandAuthority& authority() {
  // Function-local static, so the authority is built once. A failed build throws, which fails the
  // test that first asked for it, and the next call tries the build again.
  static const CommandAuthority built = [] {
    auto a = build_command_authority();
    if (!a) throw std::runtime_error(a.error());
    return std::move(a).value();
  }();
  return built;
}

// One call to admit: the command name, where it comes from, the calling window's label, and the
// expected route and detail.
struct Case {
  std::string name;
  CallOrigin origin;
  std::string window;
  AdmissionRoute route;
  std::string detail;  // "plugin|command" when routed to a plugin, else the refusal text
};

// Reduces an Admission to the one string compared with Case::detail. ToPlugin gives
// "plugin|command", for example "dialog|open". Any other route gives the refusal text, which the
// dispatcher rows expect to be empty.
std::string describe(const Admission& a) {
  return a.route == AdmissionRoute::ToPlugin ? a.plugin + "|" + a.command : a.refusal;
}

TEST(CallAdmission, ThisBuildsAuthorityAdmitsAndRefusesCallsByName) {
  const auto local = CallOrigin::local();
  const auto remote = CallOrigin::remote("https://example.com/page");
  using enum AdmissionRoute;
  // The refusal quotes the name byte for byte, so "is_fullscreen " with a trailing space shows two
  // spaces before "not allowed". "Plugin:" with a capital P is not a plugin key, so that name goes
  // to the dispatcher like any program command.
  const std::vector<Case> cases = {
      // The framework commands the page calls.
      {"plugin:dialog|open", local, "main", ToPlugin, "dialog|open"},
      {"plugin:dialog|save", local, "main", ToPlugin, "dialog|save"},
      {"plugin:app|version", local, "main", ToPlugin, "app|version"},
      {"plugin:updater|check", local, "main", ToPlugin, "updater|check"},
      {"plugin:updater|download_and_install", local, "main", ToPlugin, "updater|download_and_install"},
      {"plugin:process|restart", local, "main", ToPlugin, "process|restart"},
      {"plugin:window|is_fullscreen", local, "main", ToPlugin, "window|is_fullscreen"},
      {"plugin:window|set_fullscreen", local, "main", ToPlugin, "window|set_fullscreen"},
      // Granted through allow-hostname alone: the os default group leaves it out.
      {"plugin:os|hostname", local, "main", ToPlugin, "os|hostname"},
      {"plugin:dialog|message", local, "main", ToPlugin, "dialog|message"},
      // Any window label: the grants' pattern is "*".
      {"plugin:window|title", local, "", ToPlugin, "window|title"},
      {"plugin:window|title", local, "second window/*?", ToPlugin, "window|title"},
      // In a manifest, but not granted.
      {"plugin:opener|open_path", local, "main", NotAllowed, "Command plugin:opener|open_path not allowed by ACL"},
      {"plugin:window|set_title", local, "main", NotAllowed, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|start_dragging", local, "main", NotAllowed,
       "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:dialog|ask", local, "main", NotAllowed, "Command plugin:dialog|ask not allowed by ACL"},
      {"plugin:dialog|confirm", local, "main", NotAllowed, "Command plugin:dialog|confirm not allowed by ACL"},
      // Keys are compared byte for byte.
      {"plugin:core:window|is_fullscreen", local, "main", NotAllowed,
       "Command plugin:core:window|is_fullscreen not allowed by ACL"},
      {"plugin:Window|is_fullscreen", local, "main", NotAllowed,
       "Command plugin:Window|is_fullscreen not allowed by ACL"},
      {"plugin:window|is_Fullscreen", local, "main", NotAllowed,
       "Command plugin:window|is_Fullscreen not allowed by ACL"},
      {"plugin:window|is_fullscreen ", local, "main", NotAllowed,
       "Command plugin:window|is_fullscreen  not allowed by ACL"},
      // Grants are for the application's own page only.
      {"plugin:window|is_fullscreen", remote, "main", NotAllowed,
       "Command plugin:window|is_fullscreen not allowed by ACL"},
      // The program's own commands: no key, straight to the dispatcher from the own page,
      // which also answers for names it does not know.
      {"play_audio", local, "main", ToDispatcher, ""},
      {"no_such_command", local, "main", ToDispatcher, ""},
      {"Plugin:window|is_fullscreen", local, "main", ToDispatcher, ""},
      {"play_audio", remote, "main", NotAllowed, "Command play_audio not allowed by ACL"},
      // The channel-data fetch needs no grant.
      {std::string(kChannelFetchCommand), local, "main", ToPlugin, "channel|fetch"},
  };
  for (const auto& c : cases) {
    const auto admission = admit_call(authority(), {c.name, c.origin, c.window, "main"});
    EXPECT_EQ(admission.route, c.route) << c.name;
    EXPECT_EQ(describe(admission), c.detail) << c.name;
  }
}

TEST(CallAdmission, EveryOneOfTheProgramsCommandsReachesTheDispatcherOnlyFromItsOwnPage) {
  // Goes through make_call_admitter rather than admit_call, on a shared copy of the authority, so
  // the admitter used by the shell is checked as well.
  const auto admit = make_call_admitter(std::make_shared<CommandAuthority>(authority()));
  for (const auto* name : {"greet", "play_audio", "stop_all_audio", "update_audio_settings", "analyze_audio_file",
                           "load_project_file", "save_project_file", "send_osc_message", "get_available_hardware",
                           "send_dmx", "start_dmx_record", "stop_dmx_record"}) {
    // None of these program commands has a key in the allowed table. Their route therefore depends
    // only on the origin: local goes to the dispatcher, and remote gets the ACL refusal.
    EXPECT_FALSE(authority().allowed().contains(name)) << name;
    EXPECT_EQ(admit({name, CallOrigin::local(), "main", "main"}).route, AdmissionRoute::ToDispatcher);
    EXPECT_EQ(admit({name, CallOrigin::remote("http://other/"), "main", "main"}).refusal,
              std::string("Command ") + name + " not allowed by ACL");
  }
  // The not-found text is separate from the ACL refusal: "not found" against "not allowed by ACL".
  EXPECT_EQ(command_not_found_text("nope"), "Command nope not found");
}

// check_access beyond this build's grants: label patterns, remote origins and denials.
TEST(CallAdmission, CheckAccessMatchesOriginThenWebviewOrWindowLabels) {
  // Builds a grant with no scope from its origin, window patterns and webview patterns.
  auto grant = [](GrantOrigin origin, std::vector<WildcardPattern> windows, std::vector<WildcardPattern> webviews) {
    return CommandGrant{.origin = std::move(origin),
                        .windows = std::move(windows),
                        .webviews = std::move(webviews),
                        .scope_id = std::nullopt};
  };
  ResolvedGrants grants;
  // A local grant for window "main" or any webview whose label matches "panel-*". The rows show
  // that either label matching is enough.
  grants.allowed["plugin:x|panel"] = {grant(LocalOrigin{}, {WildcardPattern("main")}, {WildcardPattern("panel-*")})};
  grants.allowed["plugin:x|site"] = {
      grant(RemoteOrigin{WildcardPattern("https://*.example.com/*")}, {WildcardPattern("*")}, {})};
  // Allowed for every window, but the denied entry below takes windows matching "sec*". So window
  // "second" is refused and "main" is granted.
  grants.allowed["plugin:x|denied"] = {grant(LocalOrigin{}, {WildcardPattern("*")}, {})};
  grants.denied["plugin:x|denied"] = {grant(LocalOrigin{}, {WildcardPattern("sec*")}, {})};
  // An authority built from these hand-made grants alone, independent of this build's manifests.
  const CommandAuthority fixture({}, std::move(grants));

  const auto local = CallOrigin::local();
  const auto site = CallOrigin::remote("https://app.example.com/index.html");
  struct Row {
    const char* key;
    const char* window;
    const char* webview;
    CallOrigin origin;
    bool granted;
  };
  const std::vector<Row> rows = {
      {"plugin:x|panel", "main", "anything", local, true},
      {"plugin:x|panel", "other", "panel-2", local, true},
      {"plugin:x|panel", "other", "side", local, false},
      {"plugin:x|panel", "main", "panel-2", site, false},
      {"plugin:x|site", "main", "main", site, true},
      {"plugin:x|site", "main", "main", CallOrigin::remote("https://example.org/"), false},
      {"plugin:x|site", "main", "main", local, false},
      {"plugin:x|denied", "main", "main", local, true},
      {"plugin:x|denied", "second", "main", local, false},
  };
  for (const auto& r : rows) {
    // A returned value means access was granted. The site rows show that a remote grant admits
    // only URLs matching its pattern: app.example.com passes, while example.org and the local page
    // do not.
    EXPECT_EQ(fixture.check_access(r.key, r.window, r.webview, r.origin).has_value(), r.granted)
        << r.key << " " << r.window << " " << r.webview;
  }
  // The three grants under this key match the count the grant table fixes for
  // window|is_fullscreen.
  EXPECT_EQ(authority().check_access("plugin:window|is_fullscreen", "main", "main", local)->size(), 3u);
  // The opener's global scope holds its four default URL patterns.
  EXPECT_EQ(authority().scopes().global_scope("opener")->allow.size(), 4u);
}

}  // namespace
}  // namespace pelmoran::access
