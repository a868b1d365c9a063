// Which navigations the view may make: the application's own pages (and about:srcdoc frames)
// load; qualifying link clicks go to the opener when that is switched on; everything else is
// refused. Main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace pelmoran::webview::gtk {

struct NavigationRules {
  std::function<bool(const char* uri)> is_app_uri;
  bool link_clicks_to_opener = false;
  std::function<void(const std::string& url)> open_with_opener;
};

// The "decide-policy" answer: TRUE when the decision was taken here.
gboolean decide_navigation(const NavigationRules& rules, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

}  // namespace pelmoran::webview::gtk
