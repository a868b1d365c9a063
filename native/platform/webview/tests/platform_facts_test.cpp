/*
 * Checks three platform helpers: where the app data folder is placed from XDG_DATA_HOME or HOME,
 * how a locale tag is taken from environment values, and the refusal texts of the plugin argument
 * readers. ScopedEnv sets or unsets one variable for a scope and restores its earlier value or
 * absence afterwards, so cases cannot leak into each other.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/webview/app_data_dir.h"
#include "platform/webview/plugins/os_info.h"
#include "platform/webview/plugins/plugin_args.h"

namespace pelmoran::webview {
namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied at once, since a later setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // The caller's pointer is kept, not a copy, so the name must outlive the object; string literals
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppDataDir, FollowsXdgDataHomeThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  };
  // A relative or empty XDG_DATA_HOME falls back to HOME; with HOME unset or empty there is no
  // folder and the call fails.
  const Case cases[] = {
      {"/data", "/home/u", "/data/com.pelmoran.play"},
      {nullptr, "/home/u", "/home/u/.local/share/com.pelmoran.play"},
      {"relative/dir", "/home/u", "/home/u/.local/share/com.pelmoran.play"},  // not absolute: ignored
      {"", "/home/u", "/home/u/.local/share/com.pelmoran.play"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Both are restored at the end of each iteration, home first, before the next case sets them.
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto dir = app_data_dir("com.pelmoran.play");
    EXPECT_EQ(dir.ok(), c.expected.has_value());
    if (dir.ok() && c.expected) {
      EXPECT_EQ(dir->string(), *c.expected);
    }
  }
}

TEST(OsInfo, LocaleFromTheEnvironment) {
  // The first nonempty value wins, as the empty first argument in the third check shows; the part
  // after the dot or the @ is dropped and the underscore becomes a hyphen, while C and POSIX give
  // no locale.
  EXPECT_EQ(locale_from_environment(nullptr, nullptr, "en_US.UTF-8"), "en-US");
  EXPECT_EQ(locale_from_environment("de_DE@euro", nullptr, "en_US.UTF-8"), "de-DE");
  EXPECT_EQ(locale_from_environment("", "fr_FR.UTF-8", "en_US"), "fr-FR");
  EXPECT_EQ(locale_from_environment(nullptr, nullptr, "C.UTF-8"), std::nullopt);
  EXPECT_EQ(locale_from_environment(nullptr, nullptr, "POSIX"), std::nullopt);
  EXPECT_EQ(locale_from_environment(nullptr, nullptr, nullptr), std::nullopt);
  EXPECT_FALSE(os_hostname().empty());
  EXPECT_FALSE(os_version().empty());
}

TEST(PluginArgs, RefusalTextsNameTheKeyAndTheCommand) {
  const Json args = Json::parse(R"({"label": "main", "value": 1, "code": 5000000000, "neg": -3})");
  EXPECT_EQ(*arg_text(args, "label", "is_fullscreen"), "main");
  EXPECT_EQ(arg_text(args, "nope", "is_fullscreen").error(),
            "invalid args `nope` for command `is_fullscreen`: command is_fullscreen missing required key nope");
  EXPECT_EQ(arg_bool(args, "value", "set_fullscreen").error(),
            "invalid args `value` for command `set_fullscreen`: invalid type, expected a boolean");
  // 5000000000 is outside the 32-bit range and refused; a missing key gives an empty optional
  // rather than an error; an array in place of an object is refused.
  EXPECT_FALSE(arg_optional_i32(args, "code", "exit").ok());
  EXPECT_EQ(*arg_optional_i32(args, "neg", "exit"), -3);
  EXPECT_EQ(*arg_optional_i32(args, "absent", "exit"), std::nullopt);
  EXPECT_FALSE(arg_text(Json::array(), "label", "x").ok());
}

}  // namespace
}  // namespace pelmoran::webview
