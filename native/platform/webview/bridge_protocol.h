// What travels between the page and the native side, as text. The page world's
// `window.__PELMORAN_BRIDGE__` talks to a script in an isolated world (the only world that holds
// the native message handler, injected into the top frame of the application's own page), which
// posts the call's JSON text to the native side and hands the answer text back. Answers go back as
// string values, never as script; event batches are evaluated as one call whose only argument is
// the batch as a JSON string literal. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/json.h"
#include "platform/core/result.h"

namespace pelmoran::webview {

inline constexpr std::string_view kBridgeWorld = "pelmoran-bridge";
inline constexpr std::string_view kMessageHandler = "pelmoranBridge";

struct BridgeMessage {
  enum class Kind { Call, PageReady } kind = Kind::Call;
  std::int64_t id = 0;
  std::string command;
  Json args;
};

// {"id": <integer>, "command": <string>, "args": <any>} or {"ready": true}.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// {"id": id, "ok": true, "value": ...} or {"id": id, "ok": false, "error": "..."}, ASCII only.
std::string answer_text(std::int64_t id, const Result<Json>& result);

// The isolated world's delivery call for one batch of events (see EventHub).
std::string event_delivery_script(std::string_view batch);

// User scripts, injected at document start into the top frame of the application's page.
std::string_view page_world_script();
std::string_view isolated_world_script();

}  // namespace pelmoran::webview
