// Download, verification and installation of a pending update. Blocks for the whole download,
// at most the transport's download time limit: call it from a worker thread. The progress
// callback runs on that same thread.
//
// Order, so that nothing touches the installed program until the update is proven good:
//  1. the download address must be HTTPS;
//  2. the offered version must be newer than the running one, and the signature's trusted
//     comment must name that same version ("version:X.Y.Z"), so an old signed build served as a
//     new one is refused;
//  3. the signature's key ID and trusted comment must verify against the configured key;
//  4. the install folder must be writable (a temporary file is created beside the program);
//  5. download into that file with a size cap, then verify the file signature;
//  6. keep the program's mode, fsync, rename over the program, fsync the folder.
// Any failure removes the temporary file and leaves the installed program as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/core/json.h"
#include "platform/core/result.h"
#include "updater/update_check.h"
#include "updater/updater_settings.h"

namespace pelmoran::updater {

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;  // Started: when the server announced one
  std::uint64_t chunk_length = 0;               // Progress
};

// The message sent to the page's progress channel:
// {"event":"Started","data":{"contentLength":n|null}}, {"event":"Progress","data":{"chunkLength":n}},
// {"event":"Finished"}.
Json download_event_json(const DownloadEvent& event);

using ProgressCallback = std::function<void(const DownloadEvent&)>;

// installed_program: the executable path resolved at start-up (program_restart.h), not
// /proc/self/exe read later, which names the deleted old file once the program was replaced.
Result<void> download_and_install(const PendingUpdate& update, const UpdaterSettings& settings,
                                  const std::filesystem::path& installed_program, const ProgressCallback& progress,
                                  const TransportOptions& options = {});

}  // namespace pelmoran::updater
