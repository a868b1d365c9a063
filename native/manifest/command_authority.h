// CommandAuthority: the run-time checker of the page's calls to framework commands, made once from
// the PermissionManifestMap and the ResolvedGrants and read-only afterwards. checkAccess is const,
// takes no lock, never blocks, and may be called from any thread (the bridge calls it on the main
// thread, once per call).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/command_grants.h"
#include "manifest/permission_manifest.h"
#include "platform/core/result.h"

namespace pelmoran::manifest {

// Where a call comes from: the application's own page (local), or the URL of another page.
struct CallOrigin {
  std::optional<std::string> remoteUrl;  // none: local

  static CallOrigin local() { return {}; }
  static CallOrigin remote(std::string url) { return {std::move(url)}; }
  bool is_local() const { return !remoteUrl; }
};

// The scopes a plugin command may ask for: per-command (by a grant's scopeId) and per namespace.
class ScopeStore {
 public:
  ScopeStore(std::map<std::uint64_t, ScopeLists> commandScopes,
             std::map<std::string, ScopeLists, std::less<>> globalScopes)
      : commandScopes_(std::move(commandScopes)), globalScopes_(std::move(globalScopes)) {}

  const ScopeLists* command_scope(std::uint64_t scopeId) const;
  const ScopeLists* global_scope(std::string_view namespaceName) const;

 private:
  std::map<std::uint64_t, ScopeLists> commandScopes_;
  std::map<std::string, ScopeLists, std::less<>> globalScopes_;
};

class CommandAuthority {
 public:
  CommandAuthority(PermissionManifestMap manifests, ResolvedGrants grants);

  // The grants under `commandKey` (the name exactly as sent, compared byte for byte) whose origin
  // agrees with the call's and one of whose webview patterns matches `webviewLabel` or window
  // patterns matches `windowLabel`. None when the key is denied for this call or nothing matches.
  std::optional<std::vector<const CommandGrant*>> checkAccess(std::string_view commandKey,
                                                              std::string_view windowLabel,
                                                              std::string_view webviewLabel,
                                                              const CallOrigin& origin) const;

  const PermissionManifestMap& manifests() const { return manifests_; }
  const CommandGrantTable& allowed() const { return allowed_; }
  const CommandGrantTable& denied() const { return denied_; }
  const ScopeStore& scopes() const { return scopes_; }
  bool hasAppManifest() const { return hasAppManifest_; }

 private:
  PermissionManifestMap manifests_;
  CommandGrantTable allowed_;
  CommandGrantTable denied_;
  ScopeStore scopes_;
  bool hasAppManifest_;
};

// This build's authority: the fifteen manifests and the page's capability resolved against them.
// Run on the start-up thread; an error means the constant data is inconsistent and start-up must
// fail.
Result<CommandAuthority> build_command_authority();

}  // namespace pelmoran::manifest
