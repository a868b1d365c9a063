// Plugins: each owns one namespace, whose commands the page calls as "plugin:<name>|<command>",
// and uses the running application through AppRuntime. Plugins are initialised in the order they
// were added, on the main thread, before the main window exists; `handle` runs on the main thread.
#pragma once

#include <memory>
#include <string_view>

#include "platform/webview/app_runtime.h"
#include "platform/webview/invocation.h"

namespace pelmoran::webview {

class Plugin {
 public:
  virtual ~Plugin() = default;
  std::string_view name() const { return name_impl(); }
  void initialize(AppRuntime& app) { initialize_impl(app); }
  // True when the plugin runs `command` (and answers the call); false leaves the call untouched.
  bool handle(std::string_view command, Invocation& call) { return handle_impl(command, call); }

 protected:
  virtual std::string_view name_impl() const = 0;
  virtual void initialize_impl(AppRuntime&) {}
  virtual bool handle_impl(std::string_view command, Invocation& call) = 0;
};

using PluginPtr = std::unique_ptr<Plugin>;

}  // namespace pelmoran::webview
