// One call of the page to a native command, as the bridge hands it to the dispatcher.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/app_handle.h"
#include "platform/core/json.h"
#include "platform/core/managed_state.h"
#include "platform/core/result.h"

namespace pelmoran::dispatch {

// Normally a JSON object of camelCase argument keys; the bridge may also deliver raw bytes.
using CommandPayload = std::variant<Json, std::vector<std::uint8_t>>;

// Supplied by the framework, never read from the payload.
struct CommandCaller {
  AppHandlePtr app;     // the application handle
  AppHandlePtr window;  // the calling window (its events still reach every listener)
  std::shared_ptr<const ManagedState> state;
};

// Answers the call exactly once: the JSON value, or the error text the page's promise rejects with.
using CommandAnswer = std::function<void(Result<Json>)>;

struct CommandCall {
  std::string name;
  CommandPayload payload;
  CommandCaller caller;
  CommandAnswer answer;
};

}  // namespace pelmoran::dispatch
