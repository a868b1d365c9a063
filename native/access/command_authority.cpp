/*
 * Answers, for one command key, a window and webview label and an origin, which grants let a call
 * through. check_access runs matching over the denied table first and the allowed table second, so
 * one matching denial outweighs any number of grants. build_command_authority resolves the build's
 * capability against the manifests once and moves both into the authority, whose tables and scopes
 * are only read afterwards.
 */
#include "access/command_authority.h"

#include <algorithm>
#include <utility>

#include "access/permission_sets.h"

namespace pelmoran::access {
namespace {

bool origin_agrees(const GrantOrigin& grant_origin, const CallOrigin& call) {
  if (std::holds_alternative<LocalOrigin>(grant_origin)) return call.is_local();
  // A remote grant matches only a remote call; remote_url is dereferenced only after is_local()
  // has shown it is present.
  return !call.is_local() && std::get<RemoteOrigin>(grant_origin).url.matches(*call.remote_url);
}

// An empty pattern list matches no label.
bool any_matches(const std::vector<WildcardPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const WildcardPattern& p) { return p.matches(label); });
}

std::vector<const CommandGrant*> matching(const CommandGrantTable& table, std::string_view key,
                                          std::string_view window_label, std::string_view webview_label,
                                          const CallOrigin& origin) {
  std::vector<const CommandGrant*> found;
  auto grants = table.find(key);
  if (grants == table.end()) return found;
  for (const auto& grant : grants->second) {
    if (origin_agrees(grant.origin, origin) &&
        (any_matches(grant.webviews, webview_label) || any_matches(grant.windows, window_label))) {
      // The pointers refer into the authority's own table and are valid only while that authority
      // lives.
      found.push_back(&grant);
    }
  }
  return found;
}

}  // namespace

const ScopeLists* ScopeStore::command_scope(std::uint64_t scope_id) const {
  auto scope = command_scopes_.find(scope_id);
  // Null for an unknown id; a non-null pointer refers into the store and lives as long as it does.
  return scope == command_scopes_.end() ? nullptr : &scope->second;
}

const ScopeLists* ScopeStore::global_scope(std::string_view namespace_name) const {
  auto scope = global_scopes_.find(namespace_name);
  // The transparent comparator lets a string_view look up the map without building a std::string.
  return scope == global_scopes_.end() ? nullptr : &scope->second;
}

CommandAuthority::CommandAuthority(PermissionManifestMap manifests, ResolvedGrants grants)
    : manifests_(std::move(manifests)),
      allowed_(std::move(grants.allowed)),
      denied_(std::move(grants.denied)),
      scopes_(std::move(grants.command_scopes), std::move(grants.global_scopes)),
      has_app_manifest_(grants.has_app_manifest) {}

std::optional<std::vector<const CommandGrant*>> CommandAuthority::check_access(std::string_view command_key,
                                                                               std::string_view window_label,
                                                                               std::string_view webview_label,
                                                                               const CallOrigin& origin) const {
  if (!matching(denied_, command_key, window_label, webview_label, origin).empty()) return std::nullopt;
  auto found = matching(allowed_, command_key, window_label, webview_label, origin);
  if (found.empty()) return std::nullopt;
  // An empty match is already turned into nullopt above, so every returned list holds at least one
  // grant.
  return found;
}

Result<CommandAuthority> build_command_authority() {
  auto manifests = build_permission_manifests();
  auto grants = resolve_capability(manifests, app_capability());
  // A resolution error is passed on unchanged, and no authority is built.
  if (!grants) return std::move(grants).take_error();
  return CommandAuthority(std::move(manifests), std::move(grants).value());
}

}  // namespace pelmoran::access
