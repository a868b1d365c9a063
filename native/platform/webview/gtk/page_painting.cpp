/*
 * Makes WebKit paint on the CPU when the DRI folder holds no GPU render node, by setting an
 * environment variable that the web process inherits.
 */
#include "platform/webview/gtk/page_painting.h"

#include <cstdlib>
#include <system_error>

namespace pelmoran::webview::gtk {
namespace {

constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kDriFolder = "/dev/dri";

}  // namespace

bool has_gpu_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  // Any error, such as a missing folder or no permission, stops the loop and counts as no render
  // node.
  std::filesystem::directory_iterator entry(dri, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
    if (entry->path().filename().string().starts_with("renderD")) return true;
  return false;
}

void choose_page_painting() {
  // The last argument 0 keeps a value the environment already holds.
  if (!has_gpu_render_node(kDriFolder)) ::setenv(kCpuPaintingVariable, "1", 0);
}

}  // namespace pelmoran::webview::gtk
