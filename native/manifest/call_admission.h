// Admission of one page call, decided before anything runs: the program's own commands go to the
// command dispatcher, granted framework commands to their plugin, everything else is refused with
// the text the page's promise rejects with. Pure: reads only the (read-only) CommandAuthority;
// never blocks; any thread (the bridge calls it on the main thread).
//
// How the bridge uses it, for every call, whatever its name:
//
//   const auto admission = manifest::admit_call(authority, {
//       .command = call.name,                      // exactly as the page sent it
//       .origin = manifest::CallOrigin::local(),   // the embedded page; a foreign page's URL
//                                                  //   otherwise (CallOrigin::remote(url))
//       .windowLabel = "main", .webviewLabel = "main"});
//   switch (admission.route) {
//     case manifest::AdmissionRoute::toDispatcher:
//       if (!lib::dispatch_command(call))
//         call.answer(make_error(manifest::command_not_found_text(call.name)));
//       break;
//     case manifest::AdmissionRoute::toPlugin:
//       // run `admission.command` of the plugin registered as `admission.plugin` ("dialog",
//       // "window", ...); when no plugin runs it, answer command_not_found_text(call.name).
//       break;
//     case manifest::AdmissionRoute::notAllowed:
//     case manifest::AdmissionRoute::notFound:
//       call.answer(make_error(admission.refusal));
//       break;
//   }
//
// The authority comes from build_command_authority() on the start-up thread (a failure there is a
// start-up failure); `make_call_admitter(shared authority)` wraps admit_call in the function object
// the bridge installs in front of its commands. The channel-data fetch command must be registered under kChannelFetchCommand (plugin
// "channel", command "fetch"): it is the one framework command admitted without a grant.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "manifest/command_authority.h"

namespace pelmoran::manifest {

inline constexpr std::string_view kChannelFetchCommand = "plugin:channel|fetch";

struct CallSource {
  std::string_view command;  // the name exactly as sent
  CallOrigin origin;
  std::string_view windowLabel;
  std::string_view webviewLabel;
};

enum class AdmissionRoute {
  toDispatcher,  // one of the program's own commands, for the command dispatcher
  toPlugin,      // a framework command, for the plugin named in `plugin`
  notAllowed,    // refused: no grant matches
  notFound,      // refused: admitted, but the name names no plugin command
};

struct Admission {
  AdmissionRoute route;
  std::string plugin;   // toPlugin: the text between "plugin:" and "|"
  std::string command;  // toPlugin: the text after "|"
  std::string refusal;  // notAllowed, notFound: the rejection text
};

Admission admit_call(const CommandAuthority& authority, const CallSource& call);

using CallAdmitter = std::function<Admission(const CallSource&)>;
CallAdmitter make_call_admitter(std::shared_ptr<const CommandAuthority> authority);

// "Command {} not allowed by ACL" / "Command {} not found", with the name as sent.
std::string command_not_allowed_text(std::string_view name);
std::string command_not_found_text(std::string_view name);

}  // namespace pelmoran::manifest
