// How WebKit paints the page. It paints through GL by default; on a machine without a GPU, Mesa's
// software rasteriser stands in, and WebKit's painting on it crashed the page (a general
// protection fault in swrast_dri.so, once in four full test runs). Without a GPU render node the
// page is therefore painted on the CPU. Main thread, once, before GTK and WebKit start: it sets a
// variable of the environment the web process inherits.
#pragma once

#include <filesystem>

namespace pelmoran::webview::gtk {

// Whether `dri` holds a render node ("renderD128", ...).
bool has_gpu_render_node(const std::filesystem::path& dri);

// Paints on the CPU when there is no render node, unless the environment already chooses.
void choose_page_painting();

}  // namespace pelmoran::webview::gtk
