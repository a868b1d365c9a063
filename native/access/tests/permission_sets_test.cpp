/*
 * Pins the shape of the fifteen manifests that build_permission_manifests returns. It checks entry
 * and default-group sizes per namespace in map order, that each entry allows or denies one command
 * under its converted name, the stored order of default groups, and the expansion of core's
 * default group. It also covers the opener's scope-only entry and the expansion rules, shown on a
 * small hand-built map with a cycle.
 */
#include "access/permission_sets.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "access/word_list.h"

namespace pelmoran::access {
namespace {

const PermissionManifestMap& manifests() {
  static const PermissionManifestMap map = build_permission_manifests();
  return map;
}

// "core" itself or any "core:" namespace; "corex" would count as a plugin.
bool is_core(const std::string& ns) { return ns == "core" || ns.starts_with("core:"); }

TEST(PermissionSets, FifteenNamespacesWithTheirEntryAndDefaultGroupCounts) {
  struct Row {
    std::string ns;
    std::size_t entries;
    std::size_t default_members;
  };
  // Listed in the map's byte-wise key order: "core" sorts before "core:app", and "core:window"
  // before "dialog". Plugin entry counts are two per command word, plus one for the opener: dialog
  // 5 words give 10, opener 3 words give 6 + 1 = 7.
  const std::vector<Row> expected = {
      {"core", 0, 9},          {"core:app", 30, 8},      {"core:event", 8, 4},     {"core:image", 10, 5},
      {"core:menu", 44, 22},   {"core:path", 16, 8},     {"core:resources", 2, 1}, {"core:tray", 24, 12},
      {"core:webview", 36, 4}, {"core:window", 156, 28}, {"dialog", 10, 3},        {"opener", 7, 3},
      {"os", 16, 7},           {"process", 4, 2},        {"updater", 8, 4},
  };
  std::vector<Row> actual;
  std::size_t core_entries = 0, core_members = 0, plugin_entries = 0;
  for (const auto& [ns, manifest] : manifests()) {
    ASSERT_TRUE(manifest.default_group) << ns;
    actual.push_back({ns, manifest.permissions.size(), manifest.default_group->permissions.size()});
    (is_core(ns) ? core_entries : plugin_entries) += manifest.permissions.size();
    if (is_core(ns)) core_members += manifest.default_group->permissions.size();
    EXPECT_TRUE(manifest.further_groups.empty()) << ns;
    EXPECT_FALSE(manifest.global_scope_schema) << ns;
  }
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].ns, expected[i].ns);
    EXPECT_EQ(actual[i].entries, expected[i].entries) << expected[i].ns;
    EXPECT_EQ(actual[i].default_members, expected[i].default_members) << expected[i].ns;
  }
  // Core entries add up as 30+8+10+44+16+2+24+36+156 = 326.
  EXPECT_EQ(core_entries, 326u);
  // The 101 members include core's own 9 group references. That leaves 92 entry names in the
  // sub-namespace defaults, matching the 92 entries core:default expands to below.
  EXPECT_EQ(core_members, 101u);
  EXPECT_EQ(plugin_entries, 45u);
}

TEST(PermissionSets, EveryEntryNamesOneCommandUnderItsOwnConvertedName) {
  for (const auto& [ns, manifest] : manifests()) {
    for (const auto& [key, entry] : manifest.permissions) {
      SCOPED_TRACE(ns + " " + key);
      EXPECT_EQ(entry.identifier, key);
      EXPECT_FALSE(entry.description || entry.version || entry.platforms);
      // allow-default-urls has no command, so the one-command checks below would fail on it.
      if (key == "allow-default-urls") continue;  // the opener's scope entry, checked below
      EXPECT_FALSE(entry.scope_allow || entry.scope_deny);
      const bool allow = key.starts_with("allow-");
      ASSERT_TRUE(allow || key.starts_with("deny-"));
      const auto& named = allow ? entry.allowed_commands : entry.denied_commands;
      const auto& other = allow ? entry.denied_commands : entry.allowed_commands;
      ASSERT_EQ(named.size(), 1u);
      EXPECT_TRUE(other.empty());
      // Questions and confirmations are message dialogs.
      if (ns == "dialog" && (key.ends_with("-ask") || key.ends_with("-confirm"))) {
        EXPECT_EQ(named[0], "message");
      } else {
        // For example, the command "reveal_item_in_dir" must sit under "allow-reveal-item-in-dir".
        // The dialog's ask and confirm entries are the exception, since both control "message".
        EXPECT_EQ(key, allow ? allow_identifier(named[0]) : deny_identifier(named[0]));
      }
    }
  }
}

TEST(PermissionSets, DefaultGroupsKeepTheirOrder) {
  // Compared as lists, so member order matters as well as membership. Namespaces such as
  // core:window are not listed here.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"core",
       "core:path:default core:event:default core:window:default core:webview:default "
       "core:app:default core:image:default core:resources:default core:menu:default "
       "core:tray:default"},
      {"core:app",
       "allow-version allow-name allow-toolkit-version allow-identifier allow-bundle-type "
       "allow-register-listener allow-remove-listener allow-supports-multiple-windows"},
      {"core:path",
       "allow-resolve-directory allow-resolve allow-normalize allow-join allow-dirname "
       "allow-extname allow-basename allow-is-absolute"},
      {"core:webview",
       "allow-get-all-webviews allow-webview-position allow-webview-size "
       "allow-internal-toggle-devtools"},
      {"dialog", "allow-message allow-save allow-open"},
      {"opener", "allow-open-url allow-reveal-item-in-dir allow-default-urls"},
      {"os",
       "allow-arch allow-exe-extension allow-family allow-locale allow-os-type allow-platform "
       "allow-version"},
      {"process", "allow-exit allow-restart"},
      {"updater", "allow-check allow-download allow-install allow-download-and-install"},
  };
  for (const auto& [ns, members] : expected) {
    const auto* group = find_group(manifests(), ns, "default");
    ASSERT_NE(group, nullptr) << ns;
    EXPECT_EQ(group->identifier, "default");
    EXPECT_EQ(group->description, "");
    EXPECT_EQ(group->permissions, split_words(members)) << ns;
  }
}

TEST(PermissionSets, CoreDefaultExpandsToNinetyTwoAllowEntriesAndNoDefaultReachesADeny) {
  auto core = expand_group(manifests(), "core", "default");
  ASSERT_TRUE(core) << core.error();
  // Each of core's 9 group members expands to its namespace's default entries, giving 92 in all.
  EXPECT_EQ(core->size(), 92u);
  std::set<std::pair<std::string, std::string>> distinct;
  for (const auto& reached : *core) {
    EXPECT_TRUE(reached.entry->identifier.starts_with("allow-")) << reached.entry->identifier;
    distinct.emplace(reached.namespace_name, reached.entry->identifier);
  }
  // The distinct (namespace, identifier) pairs also number 92, so no entry is reached twice.
  EXPECT_EQ(distinct.size(), 92u);
  // Member order is kept through the nesting: core:path comes first.
  EXPECT_EQ(core->front().namespace_name, "core:path");
  // core:path:default is core's first member, and allow-resolve-directory is its first entry.
  EXPECT_EQ(core->front().entry->identifier, "allow-resolve-directory");

  for (const auto& [ns, manifest] : manifests()) {
    // Expands every namespace's default group, core's included, to check that none reaches an
    // entry with denied commands.
    auto reached = expand_group(manifests(), ns, "default");
    ASSERT_TRUE(reached) << reached.error();
    for (const auto& r : *reached) EXPECT_TRUE(r.entry->denied_commands.empty()) << ns;
  }
}

TEST(PermissionSets, OpenerDefaultUrlsCarriesOnlyAScope) {
  const auto& opener = manifests().at("opener");
  const auto& urls = opener.permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allowed_commands.empty());
  EXPECT_TRUE(urls.denied_commands.empty());
  // allow-default-urls has no commands and only an allow scope.
  EXPECT_FALSE(urls.scope_deny);  // absent, not an empty list
  const std::vector<Json> expected = {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}},
                                      Json{{"url", "https://*"}}};
  EXPECT_EQ(urls.scope_allow, expected);
  // allow-open-path exists but is absent from the opener's default group, which is why the
  // admission test refuses opener|open_path.
  EXPECT_TRUE(opener.permissions.contains("allow-open-path"));
}

TEST(PermissionSets, ExpansionFollowsQualifiedNamesAndRefusesUnknownOrCyclicNames) {
  PermissionManifestMap map;
  map["a"].permissions["allow-x"] = PermissionEntry{.identifier = "allow-x", .allowed_commands = {"x"}};
  // a:loop reaches b:default, which lists a:loop again. Expanding a:default thus enters loop
  // twice, and the error names the group met again.
  map["a"].further_groups["loop"] = PermissionGroup{"loop", "", {"allow-x", "b:default"}};
  map["a"].default_group = PermissionGroup{"default", "", {"loop"}};
  map["b"].default_group = PermissionGroup{"default", "", {"a:loop"}};

  // A qualified permission name expands to itself alone, tagged with its namespace.
  auto direct = expand_permission(map, "a:allow-x");
  ASSERT_TRUE(direct) << direct.error();
  ASSERT_EQ(direct->size(), 1u);
  EXPECT_EQ(direct->front().namespace_name, "a");

  auto cyclic = expand_group(map, "a", "default");
  ASSERT_FALSE(cyclic);
  EXPECT_EQ(cyclic.error(), "Permission group a:loop contains itself");

  // Refused names, in order: an entry a lacks, a namespace that does not exist, a name with no
  // namespace, and an empty namespace.
  for (const auto* name : {"a:allow-y", "c:default", "allow-x", ":default"}) {
    EXPECT_FALSE(expand_permission(map, name)) << name;
  }
  // "core:window" is a namespace, not a permission of "core".
  EXPECT_FALSE(expand_permission(manifests(), "core:window"));
}

}  // namespace
}  // namespace pelmoran::access
