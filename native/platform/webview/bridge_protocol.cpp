#include "platform/webview/bridge_protocol.h"

#include "platform/core/outside_json.h"

namespace pelmoran::webview {
namespace {

constexpr std::string_view kPageWorldScript = R"JS((() => {
  if (window.__PELMORAN_BRIDGE__) return;
  const doc = document;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const Event = CustomEvent;
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;

  doc.addEventListener('pelmoran-bridge:answer', (e) => {
    let answer;
    try { answer = parse(e.detail); } catch { return; }
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value); else call.reject(answer.error);
  });
  doc.addEventListener('pelmoran-bridge:events', (e) => {
    let batch;
    try { batch = parse(e.detail); } catch { return; }
    for (const { event, payload } of batch) {
      for (const h of handlers.values()) {
        if (h.event !== event) continue;
        try { h.handler(payload); } catch (error) { console.error(error); }
      }
    }
  });

  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    let detail;
    try {
      detail = stringify({ id, command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      reject(String(error));
      return;
    }
    pending.set(id, { resolve, reject });
    doc.dispatchEvent(new Event('pelmoran-bridge:call', { detail }));
  });
  const listen = (event, handler) => {
    const id = nextId++;
    handlers.set(id, { event: String(event), handler });
    return invoke('plugin:event|listen', { event: String(event), target: { kind: 'Any' }, handler: id }).then(
      (eventId) => () => {
        if (handlers.delete(id)) invoke('plugin:event|unlisten', { event: String(event), eventId }).catch(() => {});
      },
      (error) => { handlers.delete(id); throw error; });
  };
  Object.defineProperty(window, '__PELMORAN_BRIDGE__', {
    value: Object.freeze({ invoke, listen }), writable: false, configurable: false, enumerable: false,
  });
})();
)JS";

constexpr std::string_view kIsolatedWorldScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.pelmoranBridge;
  const doc = document;
  const answer = (text) => doc.dispatchEvent(new CustomEvent('pelmoran-bridge:answer', { detail: text }));
  doc.addEventListener('pelmoran-bridge:call', (e) => {
    if (typeof e.detail !== 'string') return;
    const text = e.detail;
    // The native side hands every answer back as the reply's error text (see the shell): an
    // answer is a JSON object with the call's id; any other text is a refusal of the message.
    handler.postMessage(text).then(() => {}, (error) => {
      const reply = error && typeof error.message === 'string' ? error.message : String(error);
      let id = null;
      try { if (JSON.parse(reply)?.id !== undefined) return answer(reply); } catch { /* a refusal */ }
      try { id = JSON.parse(text).id; } catch { /* no id: the caller cannot be answered */ }
      answer(JSON.stringify({ id, ok: false, error: reply }));
    });
  });
  window.addEventListener('pelmoran:page-ready', () => { handler.postMessage('{"ready":true}'); }, { once: true });
  window.__pelmoranBridgeDeliver = (batch) => {
    doc.dispatchEvent(new CustomEvent('pelmoran-bridge:events', { detail: batch }));
  };
})();
)JS";

}  // namespace

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  auto parsed = parse_outside_json(text);
  if (!parsed.ok() || !parsed->is_object()) return make_error("invalid bridge message");
  Json& message = parsed.value();
  BridgeMessage out;
  if (auto ready = message.find("ready"); ready != message.end() && *ready == true) {
    out.kind = BridgeMessage::Kind::PageReady;
    return out;
  }
  auto id = message.find("id");
  auto command = message.find("command");
  if (id == message.end() || !id->is_number_integer() || command == message.end() || !command->is_string())
    return make_error("invalid bridge message");
  out.id = id->get<std::int64_t>();
  out.command = command->get<std::string>();
  auto args = message.find("args");
  out.args = args == message.end() ? Json::object() : std::move(*args);
  return out;
}

std::string answer_text(std::int64_t id, const Result<Json>& result) {
  Json answer = Json::object();
  answer["id"] = id;
  answer["ok"] = result.ok();
  if (result.ok())
    answer["value"] = result.value();
  else
    answer["error"] = result.error();
  return answer.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string event_delivery_script(std::string_view batch) {
  return "window.__pelmoranBridgeDeliver(" + Json(batch).dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
}

std::string_view page_world_script() { return kPageWorldScript; }
std::string_view isolated_world_script() { return kIsolatedWorldScript; }

}  // namespace pelmoran::webview
