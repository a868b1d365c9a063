#include "platform/webview/gtk/page_bridge.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "platform/core/exception_text.h"
#include "platform/logging/log.h"
#include "platform/webview/bridge_protocol.h"
#include "platform/webview/gtk/main_loop.h"

namespace pelmoran::webview::gtk {
namespace {

constexpr std::string_view kLogTarget = "pelmoran::webview";

// The text of a JSC string value, as UTF-8.
std::string string_of(JSCValue* value) {
  gchar* raw = jsc_value_to_string(value);
  std::string text(raw);
  g_free(raw);
  return text;
}

// The strings of an array message; nothing when it holds anything else.
std::optional<std::vector<std::string>> strings_of(JSCValue* array) {
  JSCValue* length_value = jsc_value_object_get_property(array, "length");
  const gint32 length = jsc_value_to_int32(length_value);
  g_object_unref(length_value);
  std::vector<std::string> parts;
  parts.reserve(static_cast<std::size_t>(std::max(length, 0)));
  for (gint32 i = 0; i < length; ++i) {
    JSCValue* part = jsc_value_object_get_property_at_index(array, static_cast<guint>(i));
    const bool is_string = jsc_value_is_string(part);
    if (is_string) parts.push_back(string_of(part));
    g_object_unref(part);
    if (!is_string) return std::nullopt;
  }
  return parts;
}

// The answer text travels as the reply's error message, which WebKit passes on as plain text. A
// reply value would be a JSCValue, and WebKit serialises it correctly only in the script context
// of its own that is current at that moment: it drops that context after 10 s without messages and
// makes a new one, and a value from an older or a foreign context mixes two engines' string tables
// on the main thread (measured: a segfault in libjavascriptcoregtk within a minute of load).
void send_reply(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// The answers of one message's pass: those given before the pass ends go back as its reply.
struct Pass {
  bool open = true;
  std::deque<AnswerPiece> pieces;
};

}  // namespace

// A held reply: it stays referenced until it is answered, and is released on the main thread
// whichever thread drops the last reference.
struct PageBridge::ReplySlot {
  WebKitScriptMessageReply* reply;
  ~ReplySlot() { webkit_script_message_reply_unref(reply); }
};

// What the bridge keeps for the page whose token came last: the long texts of its batches to come, and
// the answers that came after their message's reply, which go back as the replies of the page's
// standing waits, oldest first. Main thread only.
struct PageBridge::PageState {
  std::string token;
  TextPieces texts;
  std::deque<AnswerPiece> queued;
  std::deque<std::shared_ptr<ReplySlot>> waits;

  // A message with another token comes from a new page: what was kept for the old one goes.
  void follow(const std::string& page) {
    if (page == token) return;
    token = page;
    texts.clear();
    queued.clear();
    waits.clear();
  }
  void add(const std::string& page, std::vector<AnswerPiece> pieces) {
    if (page != token) return;
    for (AnswerPiece& piece : pieces) queued.push_back(std::move(piece));
    send_if_waiting();
  }
  void send_if_waiting() {
    while (!waits.empty() && !queued.empty()) {
      const std::shared_ptr<ReplySlot> slot = std::move(waits.front());
      waits.pop_front();
      send_reply(slot->reply, take_reply(queued));
    }
  }
};

PageBridge::PageBridge(const std::string& origin, Handlers handlers)
    : handlers_(std::move(handlers)),
      content_(webkit_user_content_manager_new()),
      page_(std::make_shared<PageState>()) {
  const std::string pattern = origin + "*";
  const char* allow[] = {pattern.c_str(), nullptr};
  const std::string world(kBridgeWorld);
  WebKitUserScript* page = webkit_user_script_new(page_world_script().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  WebKitUserScript* isolated =
      webkit_user_script_new_for_world(isolated_world_script().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow, nullptr);
  webkit_user_content_manager_add_script(content_, page);
  webkit_user_content_manager_add_script(content_, isolated);
  webkit_user_script_unref(page);
  webkit_user_script_unref(isolated);
  const std::string handler(kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(), world.c_str());
  g_signal_connect(content_, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     // An exception crossing into WebKit would end the process; the router
                     // answers a call's own failures, this catches what comes before it.
                     try {
                       static_cast<PageBridge*>(self)->on_message(value, reply);
                     } catch (...) {
                       logging::error(kLogTarget, "bridge message dropped: {}", current_exception_text());
                     }
                     return TRUE;
                   }),
                   this);
}

PageBridge::~PageBridge() {
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_unref(content_);
}

void PageBridge::deliver_events(WebKitWebView* view, const std::string& batch) {
  const std::string script = event_delivery_script(batch);
  const std::string world(kBridgeWorld);
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), world.c_str(), nullptr,
                                      nullptr, nullptr, nullptr);
}

void PageBridge::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (jsc_value_is_array(value)) return on_batch(value, reply);
  if (!jsc_value_is_string(value)) return send_reply(reply, "invalid bridge message");
  auto signal = parse_bridge_signal(string_of(value));
  if (!signal.ok()) return send_reply(reply, signal.error());
  if (signal->kind == BridgeSignal::Kind::Wait) return on_wait(signal->token, reply);
  // Unanswered, WebKit resolves the page's promise by itself.
  handlers_.page_ready();
}

void PageBridge::on_batch(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto parts = strings_of(value);
  if (!parts || parts->size() < 2) return send_reply(reply, "invalid bridge message");
  std::string& token = (*parts)[0];
  const std::string& calls = (*parts)[1];
  page_->follow(token);
  if (parts->size() == 3 && (calls == "+" || calls == "=")) {
    page_->texts.add(std::move((*parts)[2]), calls == "=");
    return send_reply(reply, "[]");
  }
  if (parts->size() != 2) return send_reply(reply, "invalid bridge message");
  auto batch = parse_bridge_batch(std::move(token), calls, page_->texts);
  if (!batch.ok()) return send_reply(reply, batch.error());

  auto pass = std::make_shared<Pass>();
  for (BridgeCall& call : batch->calls) {
    logging::trace(kLogTarget, "invoke {}", call.command);
    handlers_.call(std::move(call.command), std::move(call.args),
                   [pass, page = page_, token = batch->token, id = call.id](Result<Json> result) {
                     post_to_main([pass, page, token, pieces = answer_pieces(id, std::move(result))]() mutable {
                       if (!pass->open) return page->add(token, std::move(pieces));
                       for (AnswerPiece& piece : pieces) pass->pieces.push_back(std::move(piece));
                     });
                   });
  }
  pass->open = false;
  send_reply(reply, take_reply(pass->pieces));
  // What did not fit into this reply follows in the wait's.
  page_->add(batch->token,
             {std::make_move_iterator(pass->pieces.begin()), std::make_move_iterator(pass->pieces.end())});
}

void PageBridge::on_wait(const std::string& token, WebKitScriptMessageReply* reply) {
  page_->follow(token);
  // Past the waits the page keeps posted, a new one replaces the oldest, which is released empty.
  if (page_->waits.size() == kStandingWaits) {
    send_reply(page_->waits.front()->reply, "[]");
    page_->waits.pop_front();
  }
  auto* slot = new ReplySlot{webkit_script_message_reply_ref(reply)};
  page_->waits.push_back(std::shared_ptr<ReplySlot>(slot, [](ReplySlot* s) { post_to_main([s] { delete s; }); }));
  page_->send_if_waiting();
}

}  // namespace pelmoran::webview::gtk
