#include "updater/release_manifest.h"

#include <fmt/format.h>

#include <vector>

#include "platform/core/json_read.h"
#include "platform/core/outside_json.h"
#include "platform/core/result_macros.h"

namespace pelmoran::updater {
namespace {

Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::optional<std::string>{};
  return json_read::read_optional_string(*it);
}

Result<std::string> required_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return json_read::missing_field(key);
  PELMORAN_TRY(auto text, json_read::read_string(*it));
  if (text.empty()) return make_error(fmt::format("`{}` is empty", key));
  return text;
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view body) {
  ReleaseManifest manifest;
  auto parsed = parse_outside_json(body);
  if (!parsed.ok()) return make_error("the release manifest is " + parsed.error());
  manifest.raw = std::move(parsed.value());
  if (!manifest.raw.is_object()) return json_read::invalid_type(manifest.raw, "a release manifest object");
  PELMORAN_TRY(auto version_text, required_text(manifest.raw, "version"));
  PELMORAN_TRY(manifest.version, parse_semantic_version(version_text));
  PELMORAN_TRY(manifest.notes, optional_text(manifest.raw, "notes"));
  PELMORAN_TRY(manifest.pub_date, optional_text(manifest.raw, "pub_date"));
  auto platforms = manifest.raw.find("platforms");
  if (platforms == manifest.raw.end()) return json_read::missing_field("platforms");
  if (!platforms->is_object()) return json_read::invalid_type(*platforms, "a map");
  return manifest;
}

Result<PlatformRelease> select_platform_release(const ReleaseManifest& manifest, const Platform& platform) {
  const Json& platforms = manifest.raw.at("platforms");
  std::vector<std::string> keys;
  std::string base = fmt::format("{}-{}", platform.target, platform.arch);
  if (!platform.bundle_type.empty()) keys.push_back(fmt::format("{}-{}", base, platform.bundle_type));
  keys.push_back(base);
  for (const auto& key : keys) {
    auto entry = platforms.find(key);
    if (entry == platforms.end()) continue;
    if (!entry->is_object()) return json_read::invalid_type(*entry, "a platform release object");
    PlatformRelease release;
    PELMORAN_TRY(release.url, required_text(*entry, "url"));
    PELMORAN_TRY(release.signature, required_text(*entry, "signature"));
    return release;
  }
  return make_error(fmt::format("the release manifest offers nothing for {}", keys.front()));
}

}  // namespace pelmoran::updater
