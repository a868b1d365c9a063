/*
 * Expands permission names and groups into the flat list of permissions they reach, each tagged
 * with the namespace it was found in. A name is looked up first in the current namespace, as a
 * permission and then as a group; failing that, it is read as a "namespace:identifier" reference
 * into another manifest. Groups expand depth first, in member order, and a stack of the groups
 * being expanded refuses cycles. allow_identifier and deny_identifier build identifiers from
 * command names.
 */
#include "manifest/permission_manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace pelmoran::manifest {
namespace {

std::string kebab(std::string_view command) {
  std::string text(command);
  // For example, "set_title" becomes "set-title".
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

// Groups being expanded right now, to refuse a group that reaches itself.
using ExpansionStack = std::vector<std::pair<std::string_view, std::string_view>>;

Result<void> expand_into(const PermissionManifestMap& manifests, std::string_view namespaceName,
                         std::string_view name, ExpansionStack& stack,
                         std::vector<ReachedPermission>& out);

Result<void> expand_group_into(const PermissionManifestMap& manifests,
                               std::string_view namespaceName, const PermissionGroup& group,
                               ExpansionStack& stack, std::vector<ReachedPermission>& out) {
  // A group is keyed by both namespace and identifier, so equal identifiers in two namespaces are
  // distinct.
  const auto key = std::pair{namespaceName, std::string_view(group.identifier)};
  // Only groups on the current path count; a group reached through two branches is expanded twice,
  // so `out` may list a permission more than once.
  if (std::find(stack.begin(), stack.end(), key) != stack.end()) {
    return make_error(
        fmt::format("Permission group {}:{} contains itself", namespaceName, group.identifier));
  }
  stack.push_back(key);
  for (const auto& member : group.permissions) {
    // The first failing member stops the expansion and its error is returned.
    if (auto done = expand_into(manifests, namespaceName, member, stack, out); !done) return done;
  }
  stack.pop_back();
  return {};
}

// `name` as written inside `namespaceName`: its own permission or group first, else a
// "<namespace>:<identifier>" reference elsewhere.
Result<void> expand_into(const PermissionManifestMap& manifests, std::string_view namespaceName,
                         std::string_view name, ExpansionStack& stack,
                         std::vector<ReachedPermission>& out) {
  if (auto ns = manifests.find(namespaceName); ns != manifests.end()) {
    const auto& manifest = ns->second;
    if (auto entry = manifest.permissions.find(name); entry != manifest.permissions.end()) {
      // The ReachedPermission points into the manifest map, so it is valid only while `manifests`
      // lives.
      out.push_back({std::string(namespaceName), &entry->second});
      return {};
    }
    if (const auto* group = find_group(manifests, namespaceName, name)) {
      return expand_group_into(manifests, namespaceName, *group, stack, out);
    }
  }
  // The last colon splits, so "a:b:c" gives namespace "a:b" and identifier "c".
  const auto colon = name.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    return make_error(fmt::format("Unknown permission {} in {}", name, namespaceName));
  }
  const auto otherNamespace = name.substr(0, colon);
  // A reference back to the current namespace is refused. For example, "x:y" inside "x" is already
  // unknown there and would otherwise recurse forever.
  if (otherNamespace == namespaceName || !manifests.contains(otherNamespace)) {
    return make_error(fmt::format("Unknown permission {} in {}", name, namespaceName));
  }
  // For example, "fs:allow-read" written inside "core" expands "allow-read" within "fs".
  return expand_into(manifests, otherNamespace, name.substr(colon + 1), stack, out);
}

}  // namespace

const PermissionGroup* find_group(const PermissionManifestMap& manifests,
                                  std::string_view namespaceName, std::string_view groupId) {
  auto ns = manifests.find(namespaceName);
  if (ns == manifests.end()) return nullptr;
  const auto& manifest = ns->second;
  // kDefaultGroup resolves to the optional default group; a manifest without one falls through to
  // a furtherGroups lookup of the same id.
  if (groupId == kDefaultGroup && manifest.defaultGroup) return &*manifest.defaultGroup;
  auto group = manifest.furtherGroups.find(groupId);
  return group == manifest.furtherGroups.end() ? nullptr : &group->second;
}

Result<std::vector<ReachedPermission>> expand_permission(const PermissionManifestMap& manifests,
                                                         std::string_view qualifiedName) {
  // "fs:default" gives namespace "fs" and name "default"; a name without a colon, or with an empty
  // namespace, is unknown.
  const auto colon = qualifiedName.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    return make_error(fmt::format("Unknown permission {}", qualifiedName));
  }
  const auto namespaceName = qualifiedName.substr(0, colon);
  if (!manifests.contains(namespaceName)) {
    return make_error(fmt::format("Unknown permission {}", qualifiedName));
  }
  std::vector<ReachedPermission> out;
  ExpansionStack stack;
  if (auto done =
          expand_into(manifests, namespaceName, qualifiedName.substr(colon + 1), stack, out);
      !done) {
    return std::move(done).take_error();
  }
  return out;
}

Result<std::vector<ReachedPermission>> expand_group(const PermissionManifestMap& manifests,
                                                    std::string_view namespaceName,
                                                    std::string_view groupId) {
  // The group is looked up directly, never as a permission first.
  const auto* group = find_group(manifests, namespaceName, groupId);
  if (!group)
    return make_error(fmt::format("Unknown permission group {}:{}", namespaceName, groupId));
  std::vector<ReachedPermission> out;
  ExpansionStack stack;
  if (auto done = expand_group_into(manifests, namespaceName, *group, stack, out); !done) {
    return std::move(done).take_error();
  }
  return out;
}

// For example, "read_file" gives "allow-read-file"; deny_identifier gives "deny-read-file".
std::string allow_identifier(std::string_view command) { return "allow-" + kebab(command); }
std::string deny_identifier(std::string_view command) { return "deny-" + kebab(command); }

}  // namespace pelmoran::manifest
