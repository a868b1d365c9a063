// The permission manifests of the five framework plugins. Each name gives an "allow-" and a
// "deny-" entry for one command, normally the name itself; "ask=message" means the entries named
// after ask control the command message (questions and confirmations are message dialogs).
#include <utility>

#include "access/permission_sets.h"
#include "access/word_list.h"

namespace pelmoran::access {
namespace {

struct PluginNamespaceData {
  std::string_view name;
  std::string_view permissions;    // "<name>" or "<name>=<command>", command in snake case
  std::string_view default_group;  // members in their stored order
};

// The order of insertion.
constexpr PluginNamespaceData kPluginNamespaces[] = {
    {"dialog", "ask=message confirm=message message open save", "allow-message allow-save allow-open"},
    {"opener", "open_path open_url reveal_item_in_dir", "allow-open-url allow-reveal-item-in-dir allow-default-urls"},
    {"os", "arch exe_extension family hostname locale os_type platform version",
     "allow-arch allow-exe-extension allow-family allow-locale allow-os-type allow-platform "
     "allow-version"},
    {"process", "exit restart", "allow-exit allow-restart"},
    {"updater", "check download download_and_install install",
     "allow-check allow-download allow-install allow-download-and-install"},
};

// Commands none; its only effect is the scope of default URLs the opener may open.
PermissionEntry opener_default_urls() {
  return PermissionEntry{.identifier = "allow-default-urls", .scope_allow = default_opener_url_objects()};
}

PermissionManifest build_plugin_manifest(const PluginNamespaceData& data) {
  PermissionManifest manifest;
  for (const auto& word : split_words(data.permissions)) {
    const auto equals = word.find('=');
    const auto name = word.substr(0, equals);
    const auto command = equals == std::string::npos ? word : word.substr(equals + 1);
    auto allow = allow_identifier(name);
    manifest.permissions.emplace(allow, PermissionEntry{.identifier = allow, .allowed_commands = {command}});
    auto deny = deny_identifier(name);
    manifest.permissions.emplace(deny, PermissionEntry{.identifier = deny, .denied_commands = {command}});
  }
  if (data.name == "opener") {
    auto entry = opener_default_urls();
    manifest.permissions.emplace(entry.identifier, std::move(entry));
  }
  manifest.default_group = PermissionGroup{std::string(kDefaultGroup), "", split_words(data.default_group)};
  return manifest;
}

}  // namespace

std::vector<Json> default_opener_url_objects() {
  std::vector<Json> objects;
  for (auto url : kDefaultOpenerUrls) objects.push_back(Json{{"url", std::string(url)}});
  return objects;
}

void add_plugin_permission_manifests(PermissionManifestMap& manifests) {
  for (const auto& data : kPluginNamespaces) {
    manifests.insert_or_assign(std::string(data.name), build_plugin_manifest(data));
  }
}

}  // namespace pelmoran::access
