/*
 * Decides where one page call goes before anything runs. admit_call lets the program's own
 * commands from the local page through when there is no application manifest, and otherwise asks
 * the authority for a grant; kChannelFetchCommand needs none. An admitted framework name is then
 * split into plugin and command by to_plugin. make_call_admitter binds a shared authority into the
 * function object the bridge installs.
 */
#include "access/call_admission.h"

#include <utility>

#include "platform/core/command_route.h"

namespace pelmoran::access {
namespace {

Admission refused(AdmissionRoute route, std::string text) {
  return Admission{.route = route, .plugin = {}, .command = {}, .refusal = std::move(text)};
}

Admission to_plugin(std::string_view name) {
  const auto parts = split_plugin_command(name);
  // A name that was admitted but that split_plugin_command cannot split is refused as NotFound,
  // with the not-found text, rather than as NotAllowed.
  if (!parts) return refused(AdmissionRoute::NotFound, command_not_found_text(name));
  return Admission{.route = AdmissionRoute::ToPlugin,
                   .plugin = std::string(parts->plugin),
                   .command = std::string(parts->command),
                   .refusal = {}};
}

}  // namespace

Admission admit_call(const CommandAuthority& authority, const CallRequest& call) {
  const bool is_app_command = !is_plugin_command(call.command);
  // The program's own commands need no grant from its own page: it declares no permissions for
  // them, so whether the dispatcher knows the name is the only question left.
  if (is_app_command && call.origin.is_local() && !authority.has_app_manifest()) {
    return Admission{.route = AdmissionRoute::ToDispatcher, .plugin = {}, .command = {}, .refusal = {}};
  }
  // For kChannelFetchCommand the comparison short-circuits, so check_access is never called and
  // even a denial cannot refuse it.
  const bool admitted =
      call.command == kChannelFetchCommand ||
      authority.check_access(call.command, call.window_label, call.webview_label, call.origin).has_value();
  if (!admitted) return refused(AdmissionRoute::NotAllowed, command_not_allowed_text(call.command));
  if (is_app_command) {
    return Admission{.route = AdmissionRoute::ToDispatcher, .plugin = {}, .command = {}, .refusal = {}};
  }
  return to_plugin(call.command);
}

CallAdmitter make_call_admitter(std::shared_ptr<const CommandAuthority> authority) {
  // The lambda holds its own copy of the shared pointer, so the authority lives as long as any
  // copy of the admitter.
  return [authority = std::move(authority)](const CallRequest& call) { return admit_call(*authority, call); };
}

}  // namespace pelmoran::access
