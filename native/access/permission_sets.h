// The fifteen permission manifests of this build: the framework's ten core namespaces and the
// five plugins (dialog, opener, os, process, updater). Built on the start-up thread; the result is
// constant data.
#pragma once

#include <array>
#include <string_view>

#include "access/permission_manifest.h"

namespace pelmoran::access {

// The opener's default URL patterns, in this order: the scope of allow-default-urls and the
// opener's global scope in the resolved grants.
inline constexpr std::array<std::string_view, 4> kDefaultOpenerUrls = {"mailto:*", "tel:*", "http://*", "https://*"};

// The app namespace's query of the framework's own version (sorted between
// "supports_multiple_windows" and "version").
inline constexpr std::string_view kFrameworkVersionCommand = "toolkit_version";

// {"url": pattern} for each of kDefaultOpenerUrls.
std::vector<Json> default_opener_url_objects();

// Inserts "core", "core:app", ... "core:window" in ascending name order.
void add_core_permission_manifests(PermissionManifestMap& manifests);

// Inserts "dialog", "opener", "os", "process", "updater", in that order.
void add_plugin_permission_manifests(PermissionManifestMap& manifests);

// Both of the above into a fresh map.
PermissionManifestMap build_permission_manifests();

}  // namespace pelmoran::access
