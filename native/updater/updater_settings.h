// What the updater works from: the manifest's updater settings, the platform it asks for, and the
// transport limits. Plain data and a pure reader, any thread.
#pragma once

#include <chrono>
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

// Overall limits: a service that answers, but too slowly to be of use (a trickle that never
// stalls), must not hold a runtime worker without bound. A manifest is a few kilobytes; a
// release of up to max_download_bytes still arrives in this time over a slow line.
inline constexpr std::chrono::seconds kCheckTimeLimit{20};
inline constexpr std::chrono::minutes kDownloadTimeLimit{30};

struct TransportOptions {
  // Trust only this CA bundle instead of the system's. For tests, which run their own CA.
  std::optional<std::filesystem::path> ca_file;
  std::uint64_t max_manifest_bytes = 1U << 20;
  std::uint64_t max_download_bytes = 512U << 20;
  long connect_timeout_seconds = 30;
  long stall_timeout_seconds = 60;
  std::chrono::milliseconds check_time_limit = kCheckTimeLimit;  // the whole check, every endpoint
  std::chrono::milliseconds download_time_limit = kDownloadTimeLimit;
};

}  // namespace pelmoran::updater
