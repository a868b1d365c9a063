// AppHandle: emits a named event with a JSON payload to every listener of the page.
// Implemented by the desktop shell; clones are shared pointers and may be used from any thread.
// emit never blocks on the page: the shell queues the event for its main loop.
#pragma once

#include <memory>
#include <string_view>

#include "platform/core/json.h"

namespace pelmoran {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  void emit(std::string_view event, const Json& payload) { emit_impl(event, payload); }

 protected:
  virtual void emit_impl(std::string_view event, const Json& payload) = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace pelmoran
