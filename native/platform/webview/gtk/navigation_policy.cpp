/*
 * Decides WebKit's "decide-policy" requests for the view. Response decisions go to WebKit.
 * Qualifying external link clicks are refused here and handed to the opener. Any other navigation
 * loads only when it targets an application URI or about:srcdoc. TRUE means the decision was
 * ignored here; FALSE leaves it to WebKit.
 */
#include "platform/webview/gtk/navigation_policy.h"

#include <string_view>

#include "platform/logging/log.h"

namespace pelmoran::webview::gtk {
namespace {

constexpr std::string_view kLogTarget = "pelmoran::webview";

}  // namespace

gboolean decide_navigation(const NavigationRules& rules, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request without a URI becomes an empty view, which matches no scheme prefix and no about:
  // page.
  const std::string_view target = uri != nullptr ? uri : "";
  const bool external_scheme = target.starts_with("http:") || target.starts_with("https:") ||
                               target.starts_with("mailto:") || target.starts_with("tel:");
  const guint mods = webkit_navigation_action_get_modifiers(action);
  // Only a link click with button 1 and neither Meta nor Alt held qualifies; Ctrl and Shift are
  // tested in the condition below.
  const bool plain_primary_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_get_mouse_button(action) == 1 && (mods & (GDK_META_MASK | GDK_MOD1_MASK)) == 0;
  const char* frame = webkit_navigation_action_get_frame_name(action);
  // A new-window action with no frame name or the name "_blank" counts as a link meant for a new
  // window.
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
                          (frame == nullptr || std::string_view(frame) == "_blank");
  const bool app_uri = rules.is_app_uri(uri);
  // Example: with the switch on, a plain click on an https link that is not an application URI and
  // targets "_blank" goes to the opener. The same click without "_blank" and without Ctrl or Shift
  // falls through and is refused below.
  if (rules.link_clicks_to_opener && plain_primary_click && external_scheme && !app_uri &&
      (new_window || (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0)) {
    webkit_policy_decision_ignore(decision);
    rules.open_with_opener(std::string(target));
    return TRUE;
  }
  // about:srcdoc only ever loads into a frame. about:blank is refused like any foreign page: the
  // top frame would be left without the bridge, and a frame created empty already holds it.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !(app_uri || target == "about:srcdoc")) {
    // Every new-window request that did not go to the opener ends here, even one for an
    // application URI.
    logging::debug(kLogTarget, "refused navigation to {}", target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // FALSE lets WebKit go on with its default handling of the allowed navigation.
  return FALSE;
}

}  // namespace pelmoran::webview::gtk
