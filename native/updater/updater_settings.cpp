/*
 * Reads the updater settings object strictly. "endpoints" must be an array of strings, kept in the
 * given order, and "pubkey" must be a string. A missing field, a wrong type or any non-string
 * endpoint ends the read with that error, and an empty endpoints array is accepted. this_platform
 * takes the architecture name from the compiler's target macros.
 */
#include "updater/updater_settings.h"

#include "platform/core/json_read.h"
#include "platform/core/result_macros.h"

namespace pelmoran::updater {

Result<UpdaterSettings> read_updater_settings(const Json& value) {
  if (!value.is_object()) return json_read::invalid_type(value, "the updater settings");
  UpdaterSettings settings;
  auto endpoints = value.find("endpoints");
  if (endpoints == value.end()) return json_read::missing_field("endpoints");
  if (!endpoints->is_array()) return json_read::invalid_type(*endpoints, "a sequence");
  // The first non-string element returns its error at once, and the partly filled settings are
  // discarded.
  for (const auto& endpoint : *endpoints) {
    PELMORAN_TRY(auto text, json_read::read_string(endpoint));
    settings.endpoints.push_back(std::move(text));
  }
  auto pubkey = value.find("pubkey");
  if (pubkey == value.end()) return json_read::missing_field("pubkey");
  PELMORAN_TRY(settings.pubkey, json_read::read_string(*pubkey));
  return settings;
}

// The architecture is fixed when the program is compiled: an unlisted target stops the build
// instead of sending a wrong name. The target is always "linux".
Platform this_platform(std::string bundle_type) {
#if defined(__x86_64__)
  constexpr const char* arch = "x86_64";
#elif defined(__aarch64__)
  constexpr const char* arch = "aarch64";
#elif defined(__arm__)
  constexpr const char* arch = "armv7";
#elif defined(__i386__)
  constexpr const char* arch = "i686";
#elif defined(__riscv) && __riscv_xlen == 64
  constexpr const char* arch = "riscv64";
#else
#error "unknown architecture: add its release-manifest name here"
#endif
  return Platform{"linux", arch, std::move(bundle_type)};
}

}  // namespace pelmoran::updater
