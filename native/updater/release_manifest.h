// The release manifest the update service answers with (format: README.md, "Update service"):
// parsing, and choosing the entry for one platform. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/json.h"
#include "platform/core/result.h"
#include "updater/semantic_version.h"
#include "updater/updater_settings.h"

namespace pelmoran::updater {

struct ReleaseManifest {
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  Json raw;  // the whole manifest as received
};

struct PlatformRelease {
  std::string url;
  std::string signature;  // base64 of the minisign signature file
};

Result<ReleaseManifest> parse_release_manifest(std::string_view body);

// "{target}-{arch}-{bundle_type}" first (when a bundle type is given), then "{target}-{arch}".
Result<PlatformRelease> select_platform_release(const ReleaseManifest& manifest, const Platform& platform);

}  // namespace pelmoran::updater
