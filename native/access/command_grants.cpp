/*
 * Turns the build's fixed capability into grant tables. resolve_capability expands each capability
 * permission through expand_permission. For every reached entry, it appends a copy of the one
 * grant made by grant_for under the key of each command that entry allows or denies. Entries that
 * carry a scope but no commands feed their namespace's global scope instead. The result always
 * reports no application manifest.
 */
#include "access/command_grants.h"

#include <fmt/format.h>

#include <utility>

#include "access/word_list.h"

namespace pelmoran::access {
namespace {

// The page's capability: every window, the local origin only. The window and webview default
// groups come a second time on purpose: a command's grant count is the number of capability
// entries that reach it, and the table of grants is what this build fixes.
constexpr std::string_view kCapabilityPermissions =
    "core:default "
    "core:window:default core:webview:default "
    "core:window:allow-is-fullscreen core:window:allow-set-fullscreen core:window:allow-close "
    "core:webview:allow-create-webview-window "
    "dialog:default dialog:allow-ask dialog:allow-confirm dialog:allow-message "
    "opener:default "
    "os:default os:allow-hostname "
    "process:default "
    "updater:default";

// The grant carries only the local origin and never sets scope_id, so command_scopes stays empty.
CommandGrant grant_for(const AppCapability& capability) {
  CommandGrant grant{.origin = LocalOrigin{}};
  for (const auto& w : capability.windows) grant.windows.emplace_back(w);
  for (const auto& w : capability.webviews) grant.webviews.emplace_back(w);
  return grant;
}

void append(std::vector<Json>& to, const std::optional<std::vector<Json>>& from) {
  if (from) to.insert(to.end(), from->begin(), from->end());
}

}  // namespace

AppCapability app_capability() {
  return AppCapability{.permissions = split_words(kCapabilityPermissions), .windows = {"*"}, .webviews = {}};
}

std::string command_key(std::string_view namespace_name, std::string_view command) {
  constexpr std::string_view kCorePrefix = "core:";
  // Only a leading "core:" is dropped: ("core:window", "close") gives "plugin:window|close", while
  // ("dialog", "ask") gives "plugin:dialog|ask".
  if (namespace_name.starts_with(kCorePrefix)) namespace_name.remove_prefix(kCorePrefix.size());
  return fmt::format("plugin:{}|{}", namespace_name, command);
}

Result<ResolvedGrants> resolve_capability(const PermissionManifestMap& manifests, const AppCapability& capability) {
  ResolvedGrants grants;
  const auto grant = grant_for(capability);
  for (const auto& name : capability.permissions) {
    auto reached = expand_permission(manifests, name);
    if (!reached) return std::move(reached).take_error();
    for (const auto& [namespace_name, entry] : *reached) {
      for (const auto& command : entry->allowed_commands) {
        // Duplicates are kept on purpose: a command reached by two capability entries gets two
        // grants under its key.
        grants.allowed[command_key(namespace_name, command)].push_back(grant);
      }
      for (const auto& command : entry->denied_commands) {
        grants.denied[command_key(namespace_name, command)].push_back(grant);
      }
      // By this point the entry's command grants are already recorded, so an entry without a scope
      // adds grants only.
      if (!entry->scope_allow && !entry->scope_deny) continue;
      // An entry that has a scope and also names commands fails the whole resolution, not just
      // that entry.
      if (!entry->allowed_commands.empty() || !entry->denied_commands.empty()) {
        return make_error(fmt::format("Permission {}:{} scopes commands; only global scopes are supported",
                                      namespace_name, entry->identifier));
      }
      // The scope is keyed by the namespace exactly as reached, "core:" included. Entries with
      // scopes merge, in the order they are reached.
      auto& scope = grants.global_scopes[namespace_name];
      append(scope.allow, entry->scope_allow);
      append(scope.deny, entry->scope_deny);
    }
  }
  grants.has_app_manifest = false;
  return grants;
}

}  // namespace pelmoran::access
