// The updater's public API, for the webview shell's "updater" and "process" plugin glue.
// Nothing here knows about the page or the bridge; the glue turns results into answers.
//
// UpdaterCommands (updater_commands.h) is what the glue holds: built at start-up from the settings,
// the app version and the program path resolved then (resolve_executable_path), it answers
// "plugin:updater|check", "plugin:updater|download_and_install" and "plugin:process|restart".
// The free functions below it are the same steps one by one:
//   check_for_update -> PendingUpdateStore::insert -> update_record_json      (the check)
//   PendingUpdateStore::get -> download_and_install(update, settings, exe, progress)
//   restart_program(exe, argv)
//
// The release manifest's format is in README.md ("Update service"); the request, the signing and
// the refusals in README-update-service.md.
#pragma once

#include "updater/pending_updates.h"
#include "updater/program_restart.h"
#include "updater/update_check.h"
#include "updater/update_install.h"
#include "updater/updater_commands.h"
#include "updater/updater_settings.h"
