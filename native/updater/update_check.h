// The update check: asks the update service whether a newer release exists for this platform.
// check_for_update blocks for the HTTPS requests, at most the transport's check time limit in all:
// call it from a worker thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/json.h"
#include "platform/core/result.h"
#include "updater/updater_settings.h"

namespace pelmoran::updater {

// An offered release that is newer than the running program, kept until it is installed.
struct PendingUpdate {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;  // the manifest's "pub_date"
  std::optional<std::string> body;  // the manifest's "notes"
  Json raw_json;                    // the whole manifest
  std::string download_url;
  std::string signature;  // base64 of the minisign signature file
};

// GET of each endpoint in turn (the first that answers wins), sending the current version,
// target, architecture and bundle type as request headers. 204: up to date (none). 200: a release
// manifest; its release is answered only when it is newer than current_version.
Result<std::optional<PendingUpdate>> check_for_update(const UpdaterSettings& settings, std::string_view current_version,
                                                      const Platform& platform, const TransportOptions& options = {});

// The update record the page gets: rid, currentVersion, version, date, body, rawJson.
Json update_record_json(std::uint32_t rid, const PendingUpdate& update);

}  // namespace pelmoran::updater
