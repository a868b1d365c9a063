/*
 * Pins the grants that the app capability resolves to over this build's fifteen manifests. It
 * checks every allowed key and the size of its grant list, that each grant is local, for window
 * "*", with no webview pattern and no scope id, and that the opener's URLs are the only scope. It
 * also checks that resolution fails on an unknown permission or on an entry carrying a command
 * scope, and that deny permissions fill the denied table. The manifests and the resolved grants
 * are static, built once on first use.
 */
#include "access/command_grants.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "access/permission_sets.h"
#include "access/word_list.h"

namespace pelmoran::access {
namespace {

const ResolvedGrants& resolved() {
  static const PermissionManifestMap map = build_permission_manifests();
  // A failed resolution throws with its error text, failing the test that asked first.
  static const ResolvedGrants grants = [] {
    auto r = resolve_capability(map, app_capability());
    if (!r) throw std::runtime_error(r.error());
    return std::move(r).value();
  }();
  return grants;
}

// The grant table this build fixes: namespace, grants per key, the keys' commands.
struct KeyRow {
  const char* ns;
  std::size_t grants;
  const char* commands;
};
// Namespaces are written without their "core:" prefix, because keys use the bare name. For
// example, {"window", 1, "close set_fullscreen"} expects "plugin:window|close" and
// "plugin:window|set_fullscreen" with one grant each.
constexpr KeyRow kExpectedKeys[] = {
    {"app", 1,
     "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
     "version toolkit_version"},
    {"dialog", 4, "message"},
    {"dialog", 1, "open save"},
    {"event", 1, "emit emit_to listen unlisten"},
    {"image", 1, "from_bytes from_path new rgba size"},
    {"menu", 1,
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"opener", 1, "open_url reveal_item_in_dir"},
    {"os", 1, "arch exe_extension family hostname locale os_type platform version"},
    {"path", 1, "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"process", 1, "exit restart"},
    {"resources", 1, "close"},
    {"tray", 1,
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"updater", 1, "check download download_and_install install"},
    {"webview", 1, "create_webview_window"},
    {"webview", 2, "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window", 1, "close set_fullscreen"},
    {"window", 3, "is_fullscreen"},
    {"window", 2,
     "activity_name available_monitors current_monitor cursor_position get_all_windows "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
     "is_decorated is_enabled is_focused is_maximizable is_maximized is_minimizable is_minimized "
     "is_resizable is_visible monitor_from_point outer_position outer_size primary_monitor "
     "scale_factor scene_identifier theme title"},
};

TEST(CommandGrants, CapabilityResolvesToTheFixedTableOfKeysAndGrantCounts) {
  std::map<std::string, std::size_t> expected;
  for (const auto& row : kExpectedKeys) {
    for (const auto& command : split_words(row.commands)) {
      // Keys never repeat across rows, so each assignment sets one key's count once.
      expected["plugin:" + std::string(row.ns) + "|" + command] = row.grants;
    }
  }
  std::map<std::string, std::size_t> actual;
  std::size_t total = 0;
  for (const auto& [key, grants] : resolved().allowed) {
    actual[key] = grants.size();
    total += grants.size();
  }
  // Whole maps are compared, so a missing key, an extra key or a wrong count each fails.
  EXPECT_EQ(actual, expected);
  // 114 keys carrying 150 grants: the 36 extra grants come from keys with 2, 3 or 4 grants, such
  // as dialog|message with 4.
  EXPECT_EQ(actual.size(), 114u);
  EXPECT_EQ(total, 150u);
}

TEST(CommandGrants, EveryGrantIsLocalForEveryWindowAndTheOnlyScopeIsTheOpenersUrls) {
  for (const auto& [key, grants] : resolved().allowed) {
    for (const auto& grant : grants) {
      EXPECT_TRUE(std::holds_alternative<LocalOrigin>(grant.origin)) << key;
      // Exactly one window pattern, "*", taken from the capability's windows.
      EXPECT_EQ(grant.windows, std::vector{WildcardPattern("*")}) << key;
      EXPECT_TRUE(grant.webviews.empty()) << key;
      EXPECT_FALSE(grant.scope_id) << key;
    }
  }
  EXPECT_TRUE(resolved().denied.empty());
  EXPECT_TRUE(resolved().command_scopes.empty());
  EXPECT_FALSE(resolved().has_app_manifest);
  // Only one namespace has a global scope, and it holds exactly the four default URL objects with
  // nothing denied.
  ASSERT_EQ(resolved().global_scopes.size(), 1u);
  const auto& opener = resolved().global_scopes.at("opener");
  EXPECT_EQ(opener.allow, default_opener_url_objects());
  EXPECT_EQ(opener.allow.size(), 4u);
  EXPECT_TRUE(opener.deny.empty());
}

TEST(CommandGrants, ResolutionRefusesUnknownPermissionsAndCommandScopes) {
  auto map = build_permission_manifests();
  // "allow-nothing" names no dialog entry, so the whole resolution fails.
  EXPECT_FALSE(resolve_capability(map, {.permissions = {"dialog:allow-nothing"}, .windows = {"*"}, .webviews = {}}));
  // Gives one default entry a command scope; resolving dialog:default then fails instead of
  // carrying that scope.
  map["dialog"].permissions["allow-open"].scope_allow = std::vector<Json>{Json{{"path", "*"}}};
  EXPECT_FALSE(resolve_capability(map, {.permissions = {"dialog:default"}, .windows = {"*"}, .webviews = {}}));
}

TEST(CommandGrants, DenyPermissionsInACapabilityFillTheDeniedTable) {
  const auto map = build_permission_manifests();
  // deny-close is written with the full "core:window:" namespace. Its key in the denied table
  // still uses the bare "window".
  auto grants = resolve_capability(
      map, {.permissions = {"core:window:deny-close", "os:allow-hostname"}, .windows = {"main"}, .webviews = {}});
  ASSERT_TRUE(grants) << grants.error();
  EXPECT_EQ(grants->denied.size(), 1u);
  EXPECT_TRUE(grants->denied.contains("plugin:window|close"));
  // The capability's window list "main" is copied into each grant in place of "*".
  EXPECT_EQ(grants->allowed.at("plugin:os|hostname").at(0).windows, std::vector{WildcardPattern("main")});
}

}  // namespace
}  // namespace pelmoran::access
