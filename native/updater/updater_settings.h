// What the updater works from: the manifest's updater settings, the platform it asks for, and the
// transport limits. Plain data and a pure reader, any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/json.h"
#include "platform/core/result.h"

namespace pelmoran::updater {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // HTTPS addresses of the update service, asked in order
  std::string pubkey;                  // base64 of the two-line minisign public-key file
};

// Reads {"endpoints": [...], "pubkey": "..."}, the object the manifest stores under "updater".
Result<UpdaterSettings> read_updater_settings(const Json& value);

struct Platform {
  std::string target;       // "linux"
  std::string arch;         // "x86_64", "aarch64", ...
  std::string bundle_type;  // how the program was packaged; empty when it is a bare executable
};

// The platform this build runs on, with the given bundle type.
Platform this_platform(std::string bundle_type = {});

struct TransportOptions {
  // Trust only this CA bundle instead of the system's. For tests, which run their own CA.
  std::optional<std::filesystem::path> ca_file;
  std::uint64_t max_manifest_bytes = 1U << 20;
  std::uint64_t max_download_bytes = 512U << 20;
  long connect_timeout_seconds = 30;
  long stall_timeout_seconds = 60;
};

}  // namespace pelmoran::updater
