// Admission of one page call, decided before anything runs: the program's own commands go to the
// command dispatcher, granted framework commands to their plugin, everything else is refused with
// the text the page's promise rejects with. Pure: reads only the (read-only) CommandAuthority;
// never blocks; any thread (the bridge calls it on the main thread).
//
// How the bridge uses it, for every call, whatever its name:
//
//   const auto admission = access::admit_call(authority, {
//       .command = call.name,                      // exactly as the page sent it
//       .origin = access::CallOrigin::local(),   // the embedded page; a foreign page's URL
//                                                  //   otherwise (CallOrigin::remote(url))
//       .window_label = "main", .webview_label = "main"});
//   switch (admission.route) {
//     case access::AdmissionRoute::ToDispatcher:
//       if (!dispatch::dispatch_command(call))
//         call.answer(make_error(command_not_found_text(call.name)));
//       break;
//     case access::AdmissionRoute::ToPlugin:
//       // run `admission.command` of the plugin registered as `admission.plugin` ("dialog",
//       // "window", ...); when no plugin runs it, answer command_not_found_text(call.name).
//       break;
//     case access::AdmissionRoute::NotAllowed:
//     case access::AdmissionRoute::NotFound:
//       call.answer(make_error(admission.refusal));
//       break;
//   }
//
// The authority comes from build_command_authority() on the start-up thread (a failure there is a
// start-up failure); `make_call_admitter(shared authority)` wraps admit_call in the function object
// the bridge installs in front of its commands. The channel-data fetch command must be registered under
// kChannelFetchCommand (plugin "channel", command "fetch"): it is the one framework command admitted without a grant.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "access/command_authority.h"
#include "platform/core/command_route.h"

namespace pelmoran::access {

inline constexpr std::string_view kChannelFetchCommand = "plugin:channel|fetch";

struct CallRequest {
  std::string_view command;  // the name exactly as sent
  CallOrigin origin;
  std::string_view window_label;
  std::string_view webview_label;
};

enum class AdmissionRoute {
  ToDispatcher,  // one of the program's own commands, for the command dispatcher
  ToPlugin,      // a framework command, for the plugin named in `plugin`
  NotAllowed,    // refused: no grant matches
  NotFound,      // refused: admitted, but the name names no plugin command
};

struct Admission {
  AdmissionRoute route;
  std::string plugin;   // ToPlugin: the text between "plugin:" and "|"
  std::string command;  // ToPlugin: the text after "|"
  std::string refusal;  // NotAllowed, NotFound: the rejection text
};

Admission admit_call(const CommandAuthority& authority, const CallRequest& call);

using CallAdmitter = std::function<Admission(const CallRequest&)>;
CallAdmitter make_call_admitter(std::shared_ptr<const CommandAuthority> authority);

}  // namespace pelmoran::access
