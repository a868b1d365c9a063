// The permission records of the webview framework's commands: one PermissionManifest per
// namespace ("core:window", "dialog", ...), each with its allow-/deny- entries and its default
// group, collected in the PermissionManifestMap; and the expansion of a group into the entries it
// reaches. Constant data built once on the start-up thread; read-only afterwards, so any thread
// may read it. Nothing here blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json.h"
#include "platform/core/result.h"

namespace pelmoran::access {

enum class TargetPlatform { windows, macos, linux_desktop, android, ios };

struct PermissionEntry {
  std::string identifier = {};
  std::optional<std::string> description = {};
  std::optional<std::uint64_t> version = {};  // never 0 when present
  std::vector<std::string> allowed_commands = {};
  std::vector<std::string> denied_commands = {};
  std::optional<std::vector<Json>> scope_allow = {};
  std::optional<std::vector<Json>> scope_deny = {};
  std::optional<std::vector<TargetPlatform>> platforms = {};  // absent: every platform
};

// A list, not a set: the member order is part of the data.
struct PermissionGroup {
  std::string identifier;
  std::string description;
  // A permission or group of the same namespace ("allow-version"), or a group of another
  // namespace written "<namespace>:<group>" ("core:path:default").
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, PermissionEntry, std::less<>> permissions;  // keyed by identifier
  std::map<std::string, PermissionGroup, std::less<>> further_groups;
  std::optional<Json> global_scope_schema;
};

// Keyed by namespace name, byte-wise order.
using PermissionManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

inline constexpr std::string_view kDefaultGroup = "default";

// One entry reached through a group, with the namespace it belongs to.
struct ReachedPermission {
  std::string namespace_name;
  const PermissionEntry* entry;  // points into the map it was expanded from
};

// The group `group_id` of `namespace_name` ("default" for the default group).
const PermissionGroup* find_group(const PermissionManifestMap& manifests, std::string_view namespace_name,
                                  std::string_view group_id);

// Expands a capability-style name: "<namespace>:<permission or group>", e.g. "core:default",
// "core:window:allow-close", "os:allow-hostname". Groups are replaced by their members,
// recursively, in member order; permissions stand for themselves. Fails on a name that nothing
// answers to and on a group that contains itself.
Result<std::vector<ReachedPermission>> expand_permission(const PermissionManifestMap& manifests,
                                                         std::string_view qualified_name);

// Same for one group of one namespace.
Result<std::vector<ReachedPermission>> expand_group(const PermissionManifestMap& manifests,
                                                    std::string_view namespace_name, std::string_view group_id);

// "allow-" / "deny-" + the command with every "_" written "-".
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

}  // namespace pelmoran::access
