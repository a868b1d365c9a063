// Release manifests as an update service (or anyone posing as one) may answer: parsed, the
// platform's entry chosen, and the page's update record built from the whole manifest.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/release_manifest.h"
#include "updater/update_check.h"

using namespace pelmoran;
using namespace pelmoran::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto manifest = parse_release_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!manifest.ok()) return 0;
  for (const Platform& platform : {Platform{"linux", "x86_64", ""}, Platform{"linux", "x86_64", "appimage"}}) {
    auto release = select_platform_release(*manifest, platform);
    if (!release.ok()) continue;
    PendingUpdate update;
    update.version = manifest->version.text();
    update.date = manifest->pub_date;
    update.body = manifest->notes;
    update.raw_json = manifest->raw;
    update.download_url = release->url;
    update.signature = release->signature;
    (void)update_record_json(1, update).dump();
  }
  return 0;
}
