// The command bridge on WebKitGTK: the page world's and the isolated world's user scripts, the
// isolated world's message handler with reply, the answers and the event batches. The user
// content manager it makes goes to the view. Main thread, except the `Answer` it hands out, which
// may be called from any thread, once.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/core/json.h"
#include "platform/core/result.h"

namespace pelmoran::webview::gtk {

class PageBridge {
 public:
  using Answer = std::function<void(Result<Json>)>;
  struct Handlers {
    std::function<void()> page_ready;
    std::function<void(std::string command, Json args, Answer answer)> call;
  };

  // `origin`: the application's own origin; only its pages get the bridge.
  PageBridge(const std::string& origin, Handlers handlers);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  WebKitUserContentManager* content() const { return content_; }
  // Evaluates one batch of events (see EventHub) in the isolated world of `view`.
  static void deliver_events(WebKitWebView* view, const std::string& batch);

 private:
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);

  Handlers handlers_;
  WebKitUserContentManager* content_;
};

}  // namespace pelmoran::webview::gtk
