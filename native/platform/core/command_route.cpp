/*
 * Splits framework command names and words the bridge's refusal texts; the parts returned are
 * views into the caller's name, so they are valid only while it lives.
 */
#include "platform/core/command_route.h"

#include <fmt/format.h>

namespace pelmoran {

std::optional<PluginCommand> split_plugin_command(std::string_view name) {
  if (!is_plugin_command(name)) return std::nullopt;
  const std::string_view rest = name.substr(kPluginCommandPrefix.size());
  const auto bar = rest.find('|');
  // "plugin:fs|read" gives "fs" and "read"; "plugin:fs", "plugin:|read" and "plugin:fs|" give
  // none.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

std::string command_not_allowed_text(std::string_view name) {
  return fmt::format("Command {} not allowed by ACL", name);
}

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace pelmoran
