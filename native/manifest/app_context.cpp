/*
 * Builds the application's fixed context: configuration, package data, window icon and command
 * authority, from which the webview shell's identity is derived. The dev URL and the version are
 * held as text literals and parsed here, so a malformed literal turns up as an error from
 * build_app_context instead of as a wrong value. The command authority is built last and kept as a
 * shared const pointer. shell_identity reads only a context that has already been built, rendering
 * URL and version back to text and copying every other field.
 */
#include "manifest/app_context.h"

#include <fmt/format.h>

#include <charconv>

#include "manifest/window_icon.h"
#include "platform/core/result_macros.h"

namespace pelmoran::manifest {
namespace {

// Only plain decimal digits that fill the whole view are accepted: "0" and "8080" pass, while "",
// "08", "+8", "8a" and anything too large for 64 bits are all rejected with the same message.
Result<std::uint64_t> parse_number(std::string_view digits, std::string_view what) {
  std::uint64_t value = 0;
  const bool leading_zero = digits.size() > 1 && digits.front() == '0';
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || leading_zero || ec != std::errc() || end != digits.data() + digits.size())
    return make_error(fmt::format("invalid {} `{}`", what, digits));
  return value;
}

WindowDefinition main_window() {
  WindowDefinition w;
  w.label = "main";
  w.title = "Pelmoran Play";
  w.url = "index.html";
  w.width = 800;
  w.height = 600;
  return w;  // every other setting keeps the defaults of WindowDefinition, which are this window's
}

}  // namespace

// Port 0 stands for no port, so a URL parsed without a port prints without ":0", and one with a
// port prints host:port.
std::string Url::text() const {
  return port == 0 ? fmt::format("{}://{}{}", scheme, host, path)
                   : fmt::format("{}://{}:{}{}", scheme, host, port, path);
}

Result<Url> parse_url(std::string_view text) {
  Url url;
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return make_error(fmt::format("invalid URL `{}`", text));
  url.scheme = std::string(text.substr(0, scheme_end));
  std::string_view rest = text.substr(scheme_end + 3);
  const auto path_start = rest.find('/');
  std::string_view authority = rest.substr(0, path_start);
  url.path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
  const auto colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    PELMORAN_TRY(auto port, parse_number(authority.substr(colon + 1), "port"));
    if (port == 0 || port > 65535) return make_error(fmt::format("invalid URL `{}`", text));
    url.port = static_cast<std::uint16_t>(port);
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return make_error(fmt::format("invalid URL `{}`", text));
  url.host = std::string(authority);
  return url;
}

Json updater_settings() {
  Json updater = Json::object();
  // The endpoint list always holds exactly one element, taken from a build-time macro.
  updater["endpoints"] = Json::array({PELMORAN_UPDATER_ENDPOINT});
  updater["pubkey"] = PELMORAN_UPDATER_PUBKEY;
  return updater;
}

Result<AppContext> build_app_context(const assets::EmbeddedAssetSet& asset_set) {
  AppContext context;
  AppConfig& config = context.config;
  config.product_name = "Pelmoran Play";
  config.version = "0.1.21";
  config.identifier = "com.pelmoran.play";
  config.windows = {main_window()};
  config.build.frontend_dist = "../dist";
  PELMORAN_TRY(config.build.dev_url, parse_url("http://127.0.0.1:1420/"));
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.plugins = Json::object();
  config.plugins["updater"] = updater_settings();

  context.assets = asset_set;
  context.package.name = "Pelmoran Play";
  // The package version is parsed from the same config.version text, so the configured version and
  // the package version cannot disagree.
  PELMORAN_TRY(context.package.version, updater::parse_semantic_version(config.version));
  context.package.authors = "you";
  context.package.description = "Desktop show playback: scenes of audio, DMX and OSC cues from a dashboard";
  context.package.package_name = "pelmoran-play";
  // The icon is a square, kWindowIconSize on each side, built from the RGBA data returned by
  // window_icon_rgba.
  context.default_window_icon = WindowIcon{window_icon_rgba(), kWindowIconSize, kWindowIconSize};

  PELMORAN_TRY(auto authority, access::build_command_authority());
  // Held as shared_ptr to const, so every copy of the context shares one unchangeable authority.
  context.authority = std::make_shared<const access::CommandAuthority>(std::move(authority));
  return context;
}

webview::ShellIdentity shell_identity(const AppContext& context) {
  return webview::ShellIdentity{.product_name = context.config.product_name,
                                .app_name = context.package.name,
                                .version = context.package.version.text(),
                                .identifier = context.config.identifier,
                                .dev_url = context.config.build.dev_url.text(),
                                .windows = context.config.windows,
                                .window_icon = context.default_window_icon,
                                .assets = context.assets,
                                .plugins = context.config.plugins};
}

}  // namespace pelmoran::manifest
