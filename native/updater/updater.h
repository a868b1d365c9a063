// The updater's public API, for the webview shell's "updater" and "process" plugin glue.
// Nothing here knows about the page or the bridge; the glue turns results into answers.
//
// Start-up (main thread):
//   auto exe = updater::resolve_executable_path();            // keep it for install and restart
//   auto settings = updater::read_updater_settings(plugin_settings["updater"]);
//   updater::PendingUpdateStore store;                         // managed state
//
// "plugin:updater|check" (worker thread, blocks for the request):
//   auto found = updater::check_for_update(settings, app_version, updater::this_platform());
//   answer: null when *found is empty, else update_record_json(store.insert(**found), **found)
//
// "plugin:updater|download_and_install" {onEvent, rid} (worker thread, blocks for the download):
//   auto update = store.get(rid);
//   updater::download_and_install(*update, settings, exe, [&](auto& e) { channel.send(download_event_json(e)); });
//   answer: null, or the error text (the installed program is untouched on every failure)
//
// "plugin:process|restart":
//   updater::restart_program(exe, original_argv);   // returns only with an error
//
// The release manifest the service answers is described in README-update-service.md.
#pragma once

#include "updater/pending_updates.h"
#include "updater/program_restart.h"
#include "updater/update_check.h"
#include "updater/update_install.h"
#include "updater/updater_settings.h"
