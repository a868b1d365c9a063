// One call of the page as the shell hands it on: to the admission step, then to the application's
// command handler or to a plugin. Built on the main thread; `answer` may be called once from any
// thread (the shell marshals the answer to the main loop).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/app_handle.h"
#include "platform/core/json.h"
#include "platform/core/managed_state.h"
#include "platform/core/result.h"

namespace pelmoran::webview {

// Where a call comes from. `local` is true only for the application's own page in the top frame.
struct CallSource {
  std::string window_label;
  std::string webview_label;
  bool local = false;
  std::string url;  // the calling page's address
};

using Answer = std::function<void(Result<Json>)>;

struct Invocation {
  std::string name;  // exactly as the page sent it
  Json args;         // normally one object of camelCase keys
  CallSource source;
  AppHandlePtr app;
  AppHandlePtr window;
  std::shared_ptr<const ManagedState> state;
  Answer answer;
};

// The application's command handler: true when it took the call (and will answer it), false when
// it does not know the name (the call is then untouched and the shell refuses it).
using CommandHandler = std::function<bool(Invocation&)>;

// The admission step in front of every framework ("plugin:...") command: true admits the call.
// Installed by start-up; the default admits everything.
using Admission = std::function<bool(const CallSource&, std::string_view command)>;

}  // namespace pelmoran::webview
