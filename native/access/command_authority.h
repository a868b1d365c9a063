// CommandAuthority: the run-time checker of the page's calls to framework commands, made once from
// the PermissionManifestMap and the ResolvedGrants and read-only afterwards. check_access is const,
// takes no lock, never blocks, and may be called from any thread (the bridge calls it on the main
// thread, once per call).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/command_grants.h"
#include "access/permission_manifest.h"
#include "platform/core/result.h"

namespace pelmoran::access {

// Where a call comes from: the application's own page (local), or the URL of another page.
struct CallOrigin {
  std::optional<std::string> remote_url;  // none: local

  static CallOrigin local() { return {}; }
  static CallOrigin remote(std::string url) { return {std::move(url)}; }
  bool is_local() const { return !remote_url; }
};

// The scopes a plugin command may ask for: per-command (by a grant's scope_id) and per namespace.
class ScopeStore {
 public:
  ScopeStore(std::map<std::uint64_t, ScopeLists> command_scopes,
             std::map<std::string, ScopeLists, std::less<>> global_scopes)
      : command_scopes_(std::move(command_scopes)), global_scopes_(std::move(global_scopes)) {}

  const ScopeLists* command_scope(std::uint64_t scope_id) const;
  const ScopeLists* global_scope(std::string_view namespace_name) const;

 private:
  std::map<std::uint64_t, ScopeLists> command_scopes_;
  std::map<std::string, ScopeLists, std::less<>> global_scopes_;
};

class CommandAuthority {
 public:
  CommandAuthority(PermissionManifestMap manifests, ResolvedGrants grants);

  // The grants under `command_key` (the name exactly as sent, compared byte for byte) whose origin
  // agrees with the call's and one of whose webview patterns matches `webview_label` or window
  // patterns matches `window_label`. None when the key is denied for this call or nothing matches.
  std::optional<std::vector<const CommandGrant*>> check_access(std::string_view command_key,
                                                               std::string_view window_label,
                                                               std::string_view webview_label,
                                                               const CallOrigin& origin) const;

  const PermissionManifestMap& manifests() const { return manifests_; }
  const CommandGrantTable& allowed() const { return allowed_; }
  const CommandGrantTable& denied() const { return denied_; }
  const ScopeStore& scopes() const { return scopes_; }
  bool has_app_manifest() const { return has_app_manifest_; }

 private:
  PermissionManifestMap manifests_;
  CommandGrantTable allowed_;
  CommandGrantTable denied_;
  ScopeStore scopes_;
  bool has_app_manifest_;
};

// This build's authority: the fifteen manifests and the page's capability resolved against them.
// Run on the start-up thread; an error means the constant data is inconsistent and start-up must
// fail.
Result<CommandAuthority> build_command_authority();

}  // namespace pelmoran::access
