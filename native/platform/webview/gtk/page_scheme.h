// The page's custom URI scheme, served from the embedded asset table. Main thread.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/assets/embedded_assets.h"

namespace pelmoran::webview::gtk {

inline constexpr const char* kPageScheme = "pelmoran";

// Registers the scheme on `context` as secure and CORS-enabled; `table` (may be null: every
// request is then "Not Found") must outlive the context.
void register_page_scheme(WebKitWebContext* context, const assets::AssetTable* table);

}  // namespace pelmoran::webview::gtk
