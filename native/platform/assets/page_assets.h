// The page of this build (ui/dist), generated at build time by tools/embed_assets into the
// pelmoran_page_assets target. Constant data; any thread.
#pragma once

#include <string_view>

#include "platform/assets/embedded_assets.h"

namespace pelmoran::assets {

const AssetTable& page_asset_table();
// "'sha256-<base64>'" over the page document's inline scripts.
std::string_view page_csp_script_hash();

}  // namespace pelmoran::assets
