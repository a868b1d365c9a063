/*
 * Answers whether a command key may run for a given window, webview and origin, using the allow
 * and deny tables resolved at start-up, with deny grants winning. build_command_authority builds
 * the manifests, resolves the app capability against them and moves both into the authority.
 * ScopeStore keeps the scope lists a grant's scopeId or a namespace name points to, and returns
 * null for unknown ones.
 */
#include "manifest/command_authority.h"

#include <algorithm>
#include <utility>

#include "manifest/permission_sets.h"

namespace pelmoran::manifest {
namespace {

bool origin_agrees(const GrantOrigin& grantOrigin, const CallOrigin& call) {
  // A local grant matches only local calls. A remote grant matches only remote calls whose URL its
  // pattern matches; the is_local test comes first, so remoteUrl is dereferenced only when
  // present.
  if (std::holds_alternative<LocalOrigin>(grantOrigin)) return call.is_local();
  return !call.is_local() && std::get<RemoteOrigin>(grantOrigin).url.matches(*call.remoteUrl);
}

// An empty pattern list matches no label.
bool any_matches(const std::vector<WildcardPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const WildcardPattern& p) { return p.matches(label); });
}

// The pointers point into `table`, so they stay valid only while the authority owning it lives. A
// grant counts when its origin agrees and either its webview or its window patterns match.
std::vector<const CommandGrant*> matching(const CommandGrantTable& table, std::string_view key,
                                          std::string_view windowLabel,
                                          std::string_view webviewLabel, const CallOrigin& origin) {
  std::vector<const CommandGrant*> found;
  auto grants = table.find(key);
  if (grants == table.end()) return found;
  for (const auto& grant : grants->second) {
    if (origin_agrees(grant.origin, origin) &&
        (any_matches(grant.webviews, webviewLabel) || any_matches(grant.windows, windowLabel))) {
      found.push_back(&grant);
    }
  }
  return found;
}

}  // namespace

const ScopeLists* ScopeStore::command_scope(std::uint64_t scopeId) const {
  auto scope = commandScopes_.find(scopeId);
  return scope == commandScopes_.end() ? nullptr : &scope->second;
}

const ScopeLists* ScopeStore::global_scope(std::string_view namespaceName) const {
  auto scope = globalScopes_.find(namespaceName);
  return scope == globalScopes_.end() ? nullptr : &scope->second;
}

CommandAuthority::CommandAuthority(PermissionManifestMap manifests, ResolvedGrants grants)
    : manifests_(std::move(manifests)),
      allowed_(std::move(grants.allowed)),
      denied_(std::move(grants.denied)),
      scopes_(std::move(grants.commandScopes), std::move(grants.globalScopes)),
      hasAppManifest_(grants.hasAppManifest) {}

std::optional<std::vector<const CommandGrant*>> CommandAuthority::checkAccess(
    std::string_view commandKey, std::string_view windowLabel, std::string_view webviewLabel,
    const CallOrigin& origin) const {
  // Deny is checked first: one matching deny grant refuses the call even when allow grants also
  // match.
  if (!matching(denied_, commandKey, windowLabel, webviewLabel, origin).empty())
    return std::nullopt;
  auto found = matching(allowed_, commandKey, windowLabel, webviewLabel, origin);
  // An empty match list becomes none, so has_value() alone means admitted.
  if (found.empty()) return std::nullopt;
  return found;
}

Result<CommandAuthority> build_command_authority() {
  auto manifests = build_permission_manifests();
  auto grants = resolve_capability(manifests, app_capability());
  // A resolution error is passed on unchanged and the manifests are dropped.
  if (!grants) return std::move(grants).take_error();
  return CommandAuthority(std::move(manifests), std::move(grants).value());
}

}  // namespace pelmoran::manifest
