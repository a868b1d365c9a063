/*
 * Checks the constant AppContext of this build: its identity, build settings, bundle icons,
 * package version and window icon. It also checks the single main window's flags, the shape of the
 * updater settings, and which URLs parse_url accepts or rejects. Each test builds a fresh context
 * from an empty asset set.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "manifest/app_context.h"

namespace pelmoran::manifest {
namespace {

// Relies on build_app_context succeeding; its result is unwrapped with value().
AppContext context() { return build_app_context(assets::EmbeddedAssetSet{}).value(); }

// The output buffer is as long as the input, which is enough because decoded data is shorter. The
// buffer is cut to the decoded size, and the result is empty when decoding fails.
std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t size = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  out.resize(size);
  return out;
}

TEST(AppContext, IdentityBuildSettingsAndIcons) {
  const AppContext c = context();
  EXPECT_EQ(c.config.product_name, "Pelmoran Play");
  EXPECT_EQ(c.config.version, "0.1.21");
  EXPECT_EQ(c.config.identifier, "com.pelmoran.play");
  EXPECT_FALSE(c.config.csp.has_value());
  EXPECT_EQ(c.config.build.frontend_dist, "../dist");
  EXPECT_EQ(c.config.build.dev_url.text(), "http://127.0.0.1:1420/");
  EXPECT_EQ(c.config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  EXPECT_EQ(c.package.name, "Pelmoran Play");
  EXPECT_EQ(c.package.version, (updater::SemanticVersion{0, 1, 21, {}, ""}));
  EXPECT_EQ(c.package.version.text(), "0.1.21");
  EXPECT_EQ(c.package.authors, "you");
  // 4096 is 32 × 32 pixels × 4 bytes of RGBA.
  ASSERT_EQ(c.default_window_icon.rgba.size(), 4096u);
  EXPECT_EQ(c.default_window_icon.width, 32);
  // The mark is a rounded square: transparent corners, opaque middle.
  EXPECT_EQ(c.default_window_icon.rgba[3], 0);
  // (16 × 32 + 16) × 4 + 3 = 2115, the alpha of the pixel at row 16, column 16.
  EXPECT_EQ(c.default_window_icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(AppContext, TheMainWindow) {
  const AppContext c = context();
  ASSERT_EQ(c.config.windows.size(), 1u);
  const WindowDefinition& w = c.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Pelmoran Play");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_TRUE(w.create && w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations && w.visible &&
              w.focus && w.drag_drop && w.javascript && w.general_autofill);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.center || w.always_on_top || w.transparent || w.incognito ||
               w.zoom_hotkeys || w.use_https_scheme);
}

TEST(AppContext, UpdaterSettingsAreOneHttpsEndpointAndAMinisignPublicKey) {
  const Json updater = context().config.plugins.at("updater");
  ASSERT_EQ(updater.size(), 2u);
  // Besides the count of two, this requires "endpoints" to come first in the object's iteration
  // order.
  EXPECT_EQ(updater.begin().key(), "endpoints");
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  const std::string endpoint = updater["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/api/updater/play")) << endpoint;
  const std::string pubkey = updater["pubkey"];
  ASSERT_EQ(pubkey.size(), 152u);
  // The public key is base64 of a text whose first line is a comment and whose second line is
  // itself base64, and that line is decoded again.
  const std::string file = base64_decode(pubkey);
  const auto newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_TRUE(file.starts_with("untrusted comment: "));
  // This takes the text between the first and second newline; without a second newline, find gives
  // npos and substr takes the rest.
  const std::string key_line = file.substr(newline + 1, file.find('\n', newline + 1) - newline - 1);
  const std::string key = base64_decode(key_line);
  ASSERT_EQ(key.size(), 42u);  // "Ed", 8-byte key id, 32-byte Ed25519 public key
  EXPECT_EQ(key.substr(0, 2), "Ed");
}

TEST(AppContext, Urls) {
  auto url = parse_url("http://127.0.0.1:1420/");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->host, "127.0.0.1");
  EXPECT_EQ(url->port, 1420);
  EXPECT_EQ(url->path, "/");
  // The rejected inputs have no "://", an empty host, port 0, a port above 65535, and an empty
  // scheme.
  for (const char* bad : {"127.0.0.1:1420", "http://:80/", "http://host:0/", "http://host:70000/", "://x"})
    EXPECT_FALSE(parse_url(bad).ok()) << bad;
}

}  // namespace
}  // namespace pelmoran::manifest
