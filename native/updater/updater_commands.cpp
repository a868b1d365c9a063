#include "updater/updater_commands.h"

#include "platform/core/result_macros.h"
#include "updater/program_restart.h"
#include "updater/update_check.h"
#include "updater/update_install.h"

namespace pelmoran::updater {

UpdaterCommands::UpdaterCommands(UpdaterStartup startup) : startup_(std::move(startup)) {}

Result<Json> UpdaterCommands::check() {
  PELMORAN_TRY(auto found,
               check_for_update(startup_.settings, startup_.app_version, startup_.platform, startup_.transport));
  if (!found) return Json(nullptr);
  std::uint32_t rid = pending_.insert(*found);
  return update_record_json(rid, *found);
}

Result<void> UpdaterCommands::download_and_install(std::uint32_t rid, const std::function<void(const Json&)>& channel) {
  PELMORAN_TRY(auto update, pending_.get(rid));
  // Two installs at once would race to rename over the same program.
  std::unique_lock lock(installing_, std::try_to_lock);
  if (!lock.owns_lock()) return make_error("An update is already being installed");
  auto progress = [&](const DownloadEvent& event) {
    if (channel) channel(download_event_json(event));
  };
  // The update stays pending, so a failed install or restart can be tried again with the same rid.
  return updater::download_and_install(update, startup_.settings, startup_.executable, progress, startup_.transport);
}

Result<void> UpdaterCommands::restart() { return restart_program(startup_.executable, startup_.argv); }

}  // namespace pelmoran::updater
