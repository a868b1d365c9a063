// The per-user application data folder on Linux: `$XDG_DATA_HOME` (when set and absolute, else
// `$HOME/.local/share`) joined with the bundle identifier. Pure apart from reading the
// environment; any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/core/result.h"

namespace pelmoran::webview {

Result<std::filesystem::path> app_data_dir(std::string_view identifier);

}  // namespace pelmoran::webview
