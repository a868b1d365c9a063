// The page's grants for the framework's commands, resolved from the application's capability
// (the list of permissions the page holds) against the PermissionManifestMap: the
// CommandGrantTable under keys "plugin:<namespace>|<command>", the denied table, the scopes, and
// the flag for an application permission manifest (none in this build). Built once on the
// start-up thread; read-only afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "access/permission_manifest.h"
#include "access/wildcard_pattern.h"
#include "platform/core/json.h"
#include "platform/core/result.h"

namespace pelmoran::access {

// Where a granted call must come from: the application's own page (served from the embedded
// assets), or a remote page whose URL matches the pattern.
struct LocalOrigin {
  bool operator==(const LocalOrigin&) const = default;
};
struct RemoteOrigin {
  WildcardPattern url;
  bool operator==(const RemoteOrigin&) const = default;
};
using GrantOrigin = std::variant<LocalOrigin, RemoteOrigin>;

struct CommandGrant {
  GrantOrigin origin = {};
  std::vector<WildcardPattern> windows = {};
  std::vector<WildcardPattern> webviews = {};
  std::optional<std::uint64_t> scope_id = {};
};

// Ordered by key, byte-wise; every list is non-empty.
using CommandGrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct ScopeLists {
  std::vector<Json> allow = {};
  std::vector<Json> deny = {};
};

struct ResolvedGrants {
  CommandGrantTable allowed;
  CommandGrantTable denied;
  std::map<std::uint64_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists, std::less<>> global_scopes;  // by namespace name
  bool has_app_manifest = false;
};

// The permissions the page is granted, each as "<namespace>:<permission or group>", for the
// windows and webviews whose labels match, from the application's own page only.
struct AppCapability {
  std::vector<std::string> permissions = {};
  std::vector<std::string> windows = {};
  std::vector<std::string> webviews = {};
};

// This build's capability.
AppCapability app_capability();

// "plugin:" + the namespace without a leading "core:" + "|" + the command.
std::string command_key(std::string_view namespace_name, std::string_view command);

// Every permission the capability reaches adds one grant to each command it allows (and one
// denial to each it denies); a permission without commands adds its scope to its namespace's
// global scope. Fails on a capability entry that names nothing, and on a scoped permission that
// also names commands (per-command scopes are not used by this build).
Result<ResolvedGrants> resolve_capability(const PermissionManifestMap& manifests, const AppCapability& capability);

}  // namespace pelmoran::access
