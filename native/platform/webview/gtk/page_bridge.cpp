#include "platform/webview/gtk/page_bridge.h"

#include <memory>
#include <utility>

#include "platform/core/exception_text.h"
#include "platform/logging/log.h"
#include "platform/webview/bridge_protocol.h"
#include "platform/webview/gtk/main_loop.h"

namespace pelmoran::webview::gtk {
namespace {

constexpr std::string_view kLogTarget = "pelmoran::webview";

// The page's answer slot: the reply stays referenced until the answer is sent, and is released on
// the main thread whichever thread drops the last reference.
struct ReplySlot {
  WebKitScriptMessageReply* reply;
  ~ReplySlot() { webkit_script_message_reply_unref(reply); }
};

std::shared_ptr<ReplySlot> make_reply_slot(WebKitScriptMessageReply* reply) {
  auto* slot = new ReplySlot{webkit_script_message_reply_ref(reply)};
  return std::shared_ptr<ReplySlot>(slot, [](ReplySlot* s) { post_to_main([s] { delete s; }); });
}

// The answer text travels as the reply's error message, which WebKit passes on as plain text. A
// reply value would be a JSCValue, and WebKit serialises it correctly only in the script context
// of its own that is current at that moment: it drops that context after 10 s without messages and
// makes a new one, and a value from an older or a foreign context mixes two engines' string tables
// on the main thread (measured: a segfault in libjavascriptcoregtk within a minute of load).
void send_answer(const std::shared_ptr<ReplySlot>& slot, const std::string& text) {
  webkit_script_message_reply_return_error_message(slot->reply, text.c_str());
}

}  // namespace

PageBridge::PageBridge(const std::string& origin, Handlers handlers)
    : handlers_(std::move(handlers)), content_(webkit_user_content_manager_new()) {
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
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "invalid bridge message");
    return;
  }
  gchar* raw = jsc_value_to_string(value);
  auto message = parse_bridge_message(raw);
  g_free(raw);
  if (!message.ok()) {
    webkit_script_message_reply_return_error_message(reply, message.error().c_str());
    return;
  }
  if (message->kind == BridgeMessage::Kind::PageReady) {
    // Unanswered, WebKit resolves the page's promise by itself.
    handlers_.page_ready();
    return;
  }
  auto slot = make_reply_slot(reply);
  logging::trace(kLogTarget, "invoke {}", message->command);
  handlers_.call(std::move(message->command), std::move(message->args), [slot, id = message->id](Result<Json> result) {
    post_to_main([slot, text = answer_text(id, result)] { send_answer(slot, text); });
  });
}

}  // namespace pelmoran::webview::gtk
