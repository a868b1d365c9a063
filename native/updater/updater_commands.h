// The updater's commands as the shell's plugin glue calls them, with what they share: the
// settings, the running version, the program path and arguments captured at start-up, and the
// pending updates by rid. The glue only reads the page's arguments and sends the answers.
//
// Threads: construct on the main thread at start-up. check() and download_and_install() block
// for network transfers: call them from a worker thread; they may run concurrently with each
// other (one install at a time). The channel callback runs on the installing thread.
// restart() replaces the process and returns only with an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/json.h"
#include "platform/core/result.h"
#include "updater/pending_updates.h"
#include "updater/updater_settings.h"

namespace pelmoran::updater {

struct UpdaterStartup {
  UpdaterSettings settings;
  std::string app_version;
  std::filesystem::path executable;  // resolve_executable_path() at start-up
  std::vector<std::string> argv;     // the program's arguments, argv[0] included
  Platform platform;
  TransportOptions transport;
};

class UpdaterCommands {
 public:
  explicit UpdaterCommands(UpdaterStartup startup);

  // "plugin:updater|check": null when up to date, else the update record (with a new rid).
  Result<Json> check();
  // "plugin:updater|download_and_install" {onEvent, rid}: each progress message goes to `channel`.
  Result<void> download_and_install(std::uint32_t rid, const std::function<void(const Json&)>& channel);
  // "plugin:process|restart".
  Result<void> restart();

 private:
  UpdaterStartup startup_;
  PendingUpdateStore pending_;
  std::mutex installing_;
};

}  // namespace pelmoran::updater
