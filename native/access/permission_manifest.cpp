/*
 * Expands permission names into the permission entries they reach. A name is split at its last
 * colon. expand_into looks the name up as a permission of that namespace, then as a group, then as
 * a "<namespace>:<identifier>" reference elsewhere. expand_group_into recurses over a group's
 * members while the ExpansionStack holds the groups currently open, so a group that reaches itself
 * fails instead of recursing without end. Entries are appended depth-first, with duplicates kept.
 */
#include "access/permission_manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace pelmoran::access {
namespace {

std::string kebab(std::string_view command) {
  std::string text(command);
  // Each underscore becomes a hyphen: "set_fullscreen" gives "set-fullscreen".
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

// Groups being expanded right now, to refuse a group that reaches itself.
using ExpansionStack = std::vector<std::pair<std::string_view, std::string_view>>;

// Declared ahead because expand_into and expand_group_into call each other.
Result<void> expand_into(const PermissionManifestMap& manifests, std::string_view namespace_name, std::string_view name,
                         ExpansionStack& stack, std::vector<ReachedPermission>& out);

Result<void> expand_group_into(const PermissionManifestMap& manifests, std::string_view namespace_name,
                               const PermissionGroup& group, ExpansionStack& stack,
                               std::vector<ReachedPermission>& out) {
  // Keyed by namespace and identifier, so groups of the same name in different namespaces do not
  // collide.
  const auto key = std::pair{namespace_name, std::string_view(group.identifier)};
  if (std::find(stack.begin(), stack.end(), key) != stack.end()) {
    return make_error(fmt::format("Permission group {}:{} contains itself", namespace_name, group.identifier));
  }
  stack.push_back(key);
  for (const auto& member : group.permissions) {
    // On failure the key is left on the stack; the stack belongs to one top-level expansion and is
    // dropped with the error.
    if (auto done = expand_into(manifests, namespace_name, member, stack, out); !done) return done;
  }
  // Popping once the members are done lets one group be reached again along a separate branch,
  // such as a default group named by two parents, without being taken for a cycle.
  stack.pop_back();
  return {};
}

// `name` as written inside `namespace_name`: its own permission or group first, else a
// "<namespace>:<identifier>" reference elsewhere.
Result<void> expand_into(const PermissionManifestMap& manifests, std::string_view namespace_name, std::string_view name,
                         ExpansionStack& stack, std::vector<ReachedPermission>& out) {
  if (auto ns = manifests.find(namespace_name); ns != manifests.end()) {
    const auto& manifest = ns->second;
    // A permission of this name wins over a group of the same name.
    if (auto entry = manifest.permissions.find(name); entry != manifest.permissions.end()) {
      out.push_back({std::string(namespace_name), &entry->second});
      return {};
    }
    if (const auto* group = find_group(manifests, namespace_name, name)) {
      return expand_group_into(manifests, namespace_name, *group, stack, out);
    }
  }
  // The last colon splits the name, so "a:b:c" seeks identifier "c" in namespace "a:b".
  const auto colon = name.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    return make_error(fmt::format("Unknown permission {} in {}", name, namespace_name));
  }
  const auto other_namespace = name.substr(0, colon);
  // A reference back into the same namespace is refused, because the lookup there has just failed
  // and would only repeat.
  if (other_namespace == namespace_name || !manifests.contains(other_namespace)) {
    return make_error(fmt::format("Unknown permission {} in {}", name, namespace_name));
  }
  return expand_into(manifests, other_namespace, name.substr(colon + 1), stack, out);
}

}  // namespace

const PermissionGroup* find_group(const PermissionManifestMap& manifests, std::string_view namespace_name,
                                  std::string_view group_id) {
  auto ns = manifests.find(namespace_name);
  if (ns == manifests.end()) return nullptr;
  const auto& manifest = ns->second;
  // When the manifest has no default group, the default identifier is still looked up among
  // further_groups.
  if (group_id == kDefaultGroup && manifest.default_group) return &*manifest.default_group;
  auto group = manifest.further_groups.find(group_id);
  return group == manifest.further_groups.end() ? nullptr : &group->second;
}

Result<std::vector<ReachedPermission>> expand_permission(const PermissionManifestMap& manifests,
                                                         std::string_view qualified_name) {
  const auto colon = qualified_name.rfind(':');
  // A name with no colon, or one starting with a colon such as ":x", has no namespace.
  if (colon == std::string_view::npos || colon == 0) {
    return make_error(fmt::format("Unknown permission {}", qualified_name));
  }
  const auto namespace_name = qualified_name.substr(0, colon);
  if (!manifests.contains(namespace_name)) {
    return make_error(fmt::format("Unknown permission {}", qualified_name));
  }
  std::vector<ReachedPermission> out;
  ExpansionStack stack;
  if (auto done = expand_into(manifests, namespace_name, qualified_name.substr(colon + 1), stack, out); !done) {
    return std::move(done).take_error();
  }
  return out;
}

Result<std::vector<ReachedPermission>> expand_group(const PermissionManifestMap& manifests,
                                                    std::string_view namespace_name, std::string_view group_id) {
  const auto* group = find_group(manifests, namespace_name, group_id);
  if (!group) return make_error(fmt::format("Unknown permission group {}:{}", namespace_name, group_id));
  std::vector<ReachedPermission> out;
  ExpansionStack stack;
  if (auto done = expand_group_into(manifests, namespace_name, *group, stack, out); !done) {
    return std::move(done).take_error();
  }
  return out;
}

// For example, "set_fullscreen" gives "allow-set-fullscreen" here and "deny-set-fullscreen" below.
std::string allow_identifier(std::string_view command) { return "allow-" + kebab(command); }
std::string deny_identifier(std::string_view command) { return "deny-" + kebab(command); }

}  // namespace pelmoran::access
