// The one place that chooses the toolkit backend of the application (GTK 3 + WebKitGTK 4.1 on
// Linux). Main thread.
#pragma once

#include "platform/webview/app_builder.h"

namespace pelmoran::webview {

Result<std::unique_ptr<App>> create_gtk_app(AppParts parts, ShellIdentity identity, LaunchOptions launch);

inline Result<std::unique_ptr<App>> create_app(AppParts parts, ShellIdentity identity, LaunchOptions launch) {
  return create_gtk_app(std::move(parts), std::move(identity), std::move(launch));
}

}  // namespace pelmoran::webview
