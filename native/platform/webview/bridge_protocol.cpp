#include "platform/webview/bridge_protocol.h"

#include <optional>
#include <utility>

#include "platform/core/outside_json.h"
#include "platform/core/utf8.h"

namespace pelmoran::webview {
namespace {

constexpr std::string_view kPageWorldScript = R"JS((() => {
  if (window.__PELMORAN_BRIDGE__) return;
  const doc = document;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const Event = CustomEvent;
  const later = queueMicrotask;
  const isArray = Array.isArray;
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;
  // A top-level text argument this long travels as a string of its own, not escaped in the JSON.
  const LONG_TEXT = 8192;
  // The calls of the running task, sent as one message when it ends.
  let batch = null;

  // Answers: a JSON array of heads, then the texts that some heads announce by their length; a
  // long text comes in pieces ("more" on all but the last).
  doc.addEventListener('pelmoran-bridge:answer', (e) => {
    const reply = e.detail;
    if (typeof reply !== 'string') return;
    const end = reply.indexOf('\n');
    let heads;
    try { heads = parse(end < 0 ? reply : reply.slice(0, end)); } catch { return; }
    if (!isArray(heads)) return;
    let at = end + 1;
    for (const head of heads) {
      const call = pending.get(head?.id);
      let value = head?.value;
      if (typeof head?.text === 'number') {
        value = reply.slice(at, at + head.text);
        at += head.text;
        if (call && head.more === true) { (call.pieces ??= []).push(value); continue; }
        if (call?.pieces) { call.pieces.push(value); value = call.pieces.join(''); }
      }
      if (!call) continue;
      pending.delete(head.id);
      if (head.ok) call.resolve(value); else call.reject(head.error);
    }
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

  // Each long text goes ahead of its batch as an event of its own: a string detail reaches the
  // isolated world as it is, where an array would be copied on the way.
  const send = () => {
    const { calls, texts } = batch;
    batch = null;
    for (const text of texts) doc.dispatchEvent(new Event('pelmoran-bridge:text', { detail: text }));
    doc.dispatchEvent(new Event('pelmoran-bridge:call', { detail: '[' + calls.join(',') + ']' }));
  };
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    const call = { id, command: String(command), args: args === undefined ? {} : args };
    const texts = [];
    let text;
    try {
      if (call.args !== null && typeof call.args === 'object' && !isArray(call.args)) {
        for (const key of Object.keys(call.args)) {
          const value = call.args[key];
          if (typeof value !== 'string' || value.length < LONG_TEXT) continue;
          if (texts.length === 0) { call.args = { ...call.args }; call.texts = []; }
          delete call.args[key];
          call.texts.push(key);
          texts.push(value);
        }
      }
      text = stringify(call);
    } catch (error) {
      reject(String(error));
      return;
    }
    pending.set(id, { resolve, reject });
    if (batch === null) {
      batch = { calls: [], texts: [] };
      later(send);
    }
    batch.calls.push(text);
    for (const t of texts) batch.texts.push(t);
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
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  // Marks this document's messages, so answers still due to a page that went away never reach the next one.
  const token = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join('');
  const waitText = stringify({ wait: token });
  const answer = (text) => doc.dispatchEvent(new CustomEvent('pelmoran-bridge:answer', { detail: text }));
  // The native side hands every answer back as the reply's error text (see the shell): answers
  // are a JSON array of heads; any other text is a refusal of the message.
  const replyOf = (error) => (error && typeof error.message === 'string' ? error.message : String(error));
  const isAnswer = (reply) => reply.startsWith('[');
  const refuse = (calls, reason) => {
    let ids = [null];
    try { ids = parse(calls).map((call) => call?.id ?? null); } catch { /* no ids: the callers cannot be answered */ }
    answer(stringify(ids.map((id) => ({ id, ok: false, error: reason }))));
  };
  // WAITS waits stay posted while calls may be open; their replies bring the answers that came
  // late, in order, the next piece of a long answer already on its way while the page takes one.
  const WAITS = 2; // kStandingWaits
  let waiting = 0;
  const wait = () => {
    while (waiting < WAITS) {
      waiting += 1;
      handler.postMessage(waitText).then(() => { waiting -= 1; }, (error) => {
        waiting -= 1;
        const reply = replyOf(error);
        if (!isAnswer(reply) || reply === '[]') return;
        answer(reply);
        wait();
      });
    }
  };
  const postBatch = (calls) => {
    const sent = handler.postMessage([token, calls]).then(() => {}, (error) => {
      const reply = replyOf(error);
      if (isAnswer(reply)) answer(reply); else refuse(calls, reply);
    });
    wait();
    return sent;
  };
  // A long text goes ahead of its batch in pieces, [token, "+", piece] and, for its last piece,
  // [token, "=", piece]. Messages arrive in the order they are posted; at most two pieces are on
  // their way at a time, so that other messages get in between and none waits long behind a text.
  // Batches without long texts go at once, ahead of one whose texts are still on their way;
  // batches with long texts keep their order.
  const PIECE = 1 << 20;
  const IN_FLIGHT = 2;
  const isHighSurrogate = (code) => code >= 0xd800 && code <= 0xdbff;
  const uploads = [];
  let inFlight = 0;
  const pump = () => {
    while (inFlight < IN_FLIGHT && uploads.length > 0) {
      inFlight += 1;
      uploads.shift()().then(() => { inFlight -= 1; pump(); });
    }
  };
  const upload = (text) => {
    for (let at = 0; ;) {
      let end = Math.min(text.length, at + PIECE);
      // A surrogate pair stays in one piece: alone, either half would not survive the way to UTF-8.
      if (end < text.length && isHighSurrogate(text.charCodeAt(end - 1))) end -= 1;
      const mark = end >= text.length ? '=' : '+';
      const piece = text.slice(at, end);
      uploads.push(() => handler.postMessage([token, mark, piece]).then(() => {}, () => {}));
      if (mark === '=') return;
      at = end;
    }
  };
  let texts = [];
  doc.addEventListener('pelmoran-bridge:text', (e) => {
    if (typeof e.detail === 'string') texts.push(e.detail);
  });
  doc.addEventListener('pelmoran-bridge:call', (e) => {
    const calls = e.detail;
    const long = texts;
    texts = [];
    if (typeof calls !== 'string') return;
    if (long.length === 0) return void postBatch(calls);
    for (const text of long) upload(text);
    uploads.push(() => postBatch(calls));
    pump();
  });
  window.addEventListener('pelmoran:page-ready', () => { handler.postMessage('{"ready":true}'); }, { once: true });
  window.__pelmoranBridgeDeliver = (batch) => {
    doc.dispatchEvent(new CustomEvent('pelmoran-bridge:events', { detail: batch }));
  };
})();
)JS";

Error invalid_message() { return make_error("invalid bridge message"); }

Result<BridgeCall> read_call(Json& call, TextPieces& texts) {
  if (!call.is_object()) return invalid_message();
  auto id = call.find("id");
  auto command = call.find("command");
  if (id == call.end() || !id->is_number_integer() || command == call.end() || !command->is_string())
    return invalid_message();
  BridgeCall out;
  out.id = id->get<std::int64_t>();
  out.command = std::move(command->get_ref<std::string&>());
  auto args = call.find("args");
  out.args = args == call.end() ? Json::object() : std::move(*args);
  auto keys = call.find("texts");
  if (keys == call.end()) return out;
  if (!keys->is_array() || !out.args.is_object()) return invalid_message();
  for (Json& key : *keys) {
    if (!key.is_string()) return invalid_message();
    auto text = texts.next();
    if (!text || !is_valid_utf8(*text)) return invalid_message();
    out.args[key.get_ref<std::string&>()] = std::move(*text);
  }
  return out;
}

}  // namespace

Result<BridgeBatch> parse_bridge_batch(std::string token, std::string_view calls, TextPieces& texts) {
  auto parsed = parse_outside_json(calls);
  if (!parsed.ok() || !parsed->is_array()) return invalid_message();
  BridgeBatch batch{std::move(token), {}};
  batch.calls.reserve(parsed->size());
  for (Json& call : parsed.value()) {
    auto read = read_call(call, texts);
    if (!read.ok()) return std::move(read).take_error();
    batch.calls.push_back(std::move(read).value());
  }
  return batch;
}

void TextPieces::add(std::string piece, bool ends) {
  building_.push_back(std::move(piece));
  if (!ends) return;
  if (building_.size() == 1) {
    texts_.push_back(std::move(building_.front()));
  } else {
    std::size_t size = 0;
    for (const std::string& part : building_) size += part.size();
    std::string text;
    text.reserve(size);
    for (const std::string& part : building_) text += part;
    texts_.push_back(std::move(text));
  }
  building_.clear();
}

std::optional<std::string> TextPieces::next() {
  if (texts_.empty()) return std::nullopt;
  std::string text = std::move(texts_.front());
  texts_.pop_front();
  return text;
}

void TextPieces::clear() {
  building_.clear();
  texts_.clear();
}

Result<BridgeSignal> parse_bridge_signal(std::string_view text) {
  auto parsed = parse_outside_json(text);
  if (!parsed.ok() || !parsed->is_object()) return invalid_message();
  if (auto ready = parsed->find("ready"); ready != parsed->end() && *ready == true)
    return BridgeSignal{BridgeSignal::Kind::PageReady, {}};
  if (auto wait = parsed->find("wait"); wait != parsed->end() && wait->is_string())
    return BridgeSignal{BridgeSignal::Kind::Wait, wait->get<std::string>()};
  return invalid_message();
}

namespace {

std::string ascii_json(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

// A long string value goes after the heads as it is; one holding a NUL (which would end the
// reply's text) or bytes that are not UTF-8 is escaped in its head instead.
bool goes_as_text(const Result<Json>& result) {
  if (!result.ok() || !result.value().is_string()) return false;
  const std::string& text = result.value().get_ref<const std::string&>();
  return text.size() >= kLongAnswerText && text.find('\0') == std::string::npos && is_valid_utf8(text);
}

AnswerPiece piece_of(const Json& head, std::string_view text = {}, bool with_text = false) {
  AnswerPiece piece;
  const std::string head_text = ascii_json(head);
  piece.reply.reserve(head_text.size() + 3 + text.size());
  piece.reply += '[';
  piece.reply += head_text;
  piece.reply += ']';
  piece.head_end = piece.reply.size() - 1;
  if (with_text) {
    piece.reply += '\n';
    piece.reply += text;
  }
  return piece;
}

// Where a piece of at most kReplyTextBytes may end: not inside a character.
std::size_t piece_end(std::string_view text, std::size_t from) {
  std::size_t end = std::min(text.size(), from + kReplyTextBytes);
  while (end < text.size() && end > from && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

std::vector<AnswerPiece> answer_pieces(std::int64_t id, Result<Json> result) {
  Json head = Json::object();
  head["id"] = id;
  head["ok"] = result.ok();
  if (!goes_as_text(result)) {
    if (result.ok())
      head["value"] = std::move(result).value();
    else
      head["error"] = result.error();
    return {piece_of(head)};
  }
  const std::string_view text = result.value().get_ref<const std::string&>();
  std::vector<AnswerPiece> pieces;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = piece_end(text, from);
    const std::string_view part = text.substr(from, end - from);
    head["text"] = *utf16_length(part);
    if (end < text.size())
      head["more"] = true;
    else
      head.erase("more");
    pieces.push_back(piece_of(head, part, true));
    from = end;
  }
  return pieces;
}

std::string take_reply(std::deque<AnswerPiece>& queue) {
  if (queue.empty()) return "[]";
  std::size_t count = 1;
  std::size_t text_bytes = queue.front().text_bytes();
  while (count < queue.size() && text_bytes + queue[count].text_bytes() <= kReplyTextBytes)
    text_bytes += queue[count++].text_bytes();
  if (count == 1) {
    std::string reply = std::move(queue.front().reply);
    queue.pop_front();
    return reply;
  }
  std::string reply = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) reply += ',';
    reply.append(queue[i].reply, 1, queue[i].head_end - 1);
  }
  reply += ']';
  if (text_bytes > 0) {
    reply += '\n';
    for (std::size_t i = 0; i < count; ++i)
      if (queue[i].text_bytes() > 0) reply.append(queue[i].reply, queue[i].head_end + 2);
  }
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
  return reply;
}

std::string event_delivery_script(std::string_view batch) {
  return "window.__pelmoranBridgeDeliver(" + Json(batch).dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
}

std::string_view page_world_script() { return kPageWorldScript; }
std::string_view isolated_world_script() { return kIsolatedWorldScript; }

}  // namespace pelmoran::webview
