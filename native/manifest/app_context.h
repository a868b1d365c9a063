// AppContext: the constant description of the program that the desktop shell is started with
// (identity, main window, build settings, bundle icons, updater settings, package facts, window
// icon, embedded page). build_app_context assembles it once, on the start-up thread; afterwards it
// is read-only and may be read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "access/command_authority.h"
#include "platform/assets/embedded_assets.h"
#include "platform/core/json.h"
#include "platform/core/result.h"
#include "platform/webview/shell_identity.h"
#include "updater/semantic_version.h"

namespace pelmoran::manifest {

using WindowDefinition = webview::WindowDefinition;

struct Url {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
  std::string text() const;
};
Result<Url> parse_url(std::string_view text);

struct BuildSettings {
  std::string frontend_dist;
  Url dev_url;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  std::optional<std::string> csp;  // none, for the built page and for development builds
  BuildSettings build;
  std::vector<std::string> bundle_icons;
  Json plugins;  // plugin name -> settings; "updater" holds the updater settings
};

struct PackageMetadata {
  std::string name;
  updater::SemanticVersion version;  // ordered, so the updater can compare offered releases
  std::string authors;
  std::string description;
  std::string package_name;
};

using WindowIcon = webview::WindowIcon;

struct AppContext {
  AppConfig config;
  PackageMetadata package;
  WindowIcon default_window_icon;
  // Decides which framework commands the page may call; read-only, shared with the bridge.
  std::shared_ptr<const access::CommandAuthority> authority;
  assets::EmbeddedAssetSet assets;
};

// The updater settings of this build: {"endpoints": [one HTTPS address], "pubkey": 152 chars}.
Json updater_settings();

// What the desktop shell needs of it: names, the windows, the window icon, the page.
webview::ShellIdentity shell_identity(const AppContext& context);

// Fails only on a defect of the build (a constant that does not parse).
Result<AppContext> build_app_context(const assets::EmbeddedAssetSet& asset_set);

}  // namespace pelmoran::manifest
