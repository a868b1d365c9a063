/*
 * Decides where one page call goes, from its name and the CommandAuthority alone. A local call to
 * one of the program's own commands passes straight to the dispatcher when the authority has no
 * app manifest. Every other call needs either the channel-fetch exemption or a matching grant. A
 * granted "plugin:" name is then split into plugin and command, and each refusal carries the text
 * the page's promise rejects with. make_call_admitter binds a shared authority into the function
 * object the bridge installs.
 */
#include "manifest/call_admission.h"

#include <fmt/format.h>

#include <utility>

namespace pelmoran::manifest {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

Admission refused(AdmissionRoute route, std::string text) {
  return Admission{.route = route, .plugin = {}, .command = {}, .refusal = std::move(text)};
}

// "plugin:<plugin>|<command>", both parts non-empty.
Admission to_plugin(std::string_view name) {
  // Only reached for names that start with kPluginPrefix. For example, "plugin:dialog|open" gives
  // rest "dialog|open" and bar 6, so plugin "dialog" and command "open"; only the first bar
  // splits, so "a|b|c" gives command "b|c".
  const auto rest = name.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  // A missing bar ("plugin:dialog"), an empty plugin ("plugin:|open") or an empty command
  // ("plugin:dialog|") is notFound, with the full name in the text.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) {
    return refused(AdmissionRoute::notFound, command_not_found_text(name));
  }
  return Admission{.route = AdmissionRoute::toPlugin,
                   .plugin = std::string(rest.substr(0, bar)),
                   .command = std::string(rest.substr(bar + 1)),
                   .refusal = {}};
}

}  // namespace

Admission admit_call(const CommandAuthority& authority, const CallSource& call) {
  const bool isAppCommand = !call.command.starts_with(kPluginPrefix);
  // The program's own commands need no grant from its own page: it declares no permissions for
  // them, so whether the dispatcher knows the name is the only question left.
  if (isAppCommand && call.origin.is_local() && !authority.hasAppManifest()) {
    return Admission{
        .route = AdmissionRoute::toDispatcher, .plugin = {}, .command = {}, .refusal = {}};
  }
  // The channel-fetch name skips the authority; checkAccess is none when a deny grant matches or
  // no allow grant does.
  const bool admitted =
      call.command == kChannelFetchCommand ||
      authority.checkAccess(call.command, call.windowLabel, call.webviewLabel, call.origin)
          .has_value();
  if (!admitted) return refused(AdmissionRoute::notAllowed, command_not_allowed_text(call.command));
  // App commands arrive here only from a remote origin or when an app manifest exists.
  if (isAppCommand) {
    return Admission{
        .route = AdmissionRoute::toDispatcher, .plugin = {}, .command = {}, .refusal = {}};
  }
  return to_plugin(call.command);
}

CallAdmitter make_call_admitter(std::shared_ptr<const CommandAuthority> authority) {
  // The lambda owns a copy of the shared pointer, so the authority lives as long as any copy of
  // the admitter.
  return [authority = std::move(authority)](const CallSource& call) {
    return admit_call(*authority, call);
  };
}

std::string command_not_allowed_text(std::string_view name) {
  return fmt::format("Command {} not allowed by ACL", name);
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

}  // namespace pelmoran::manifest
