// How the page names a command, and the refusal texts of the command bridge. The page calls the
// framework's commands as "plugin:<plugin>|<command>"; every other name is one of the application's
// own commands. The admission step, the shell's router and the command dispatcher all read names
// and refuse calls through these. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmoran {

inline constexpr std::string_view kPluginCommandPrefix = "plugin:";

struct PluginCommand {
  std::string_view plugin;   // between "plugin:" and the first "|"
  std::string_view command;  // after that "|"
};

inline bool is_plugin_command(std::string_view name) { return name.starts_with(kPluginCommandPrefix); }

// The two parts of a framework command's name; none when the name is not one, has no "|", or
// either part is empty (such a name names no plugin command).
std::optional<PluginCommand> split_plugin_command(std::string_view name);

// "Command {} not allowed by ACL" / "Command {} not found", with the name as sent.
std::string command_not_allowed_text(std::string_view name);
std::string command_not_found_text(std::string_view name);

}  // namespace pelmoran
