/*
 * Chooses $XDG_DATA_HOME, else $HOME/.local/share, and joins the identifier to it. A variable that
 * is unset or holds a relative path is skipped rather than used.
 */
#include "platform/webview/app_data_dir.h"

#include <cstdlib>

namespace pelmoran::webview {

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && std::filesystem::path(data_home).is_absolute())
    return std::filesystem::path(data_home) / identifier;
  const char* home = std::getenv("HOME");
  if (home != nullptr && std::filesystem::path(home).is_absolute())
    return std::filesystem::path(home) / ".local" / "share" / identifier;
  // Reached only when neither variable holds an absolute path.
  return make_error("the user's data folder cannot be resolved");
}

}  // namespace pelmoran::webview
