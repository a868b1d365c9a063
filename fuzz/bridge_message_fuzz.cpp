// Bridge messages as any script of the page can post them: parsed, and every call answered with
// its own arguments as the value, so page-supplied values are also written back out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/webview/bridge_protocol.h"

using namespace pelmoran;
using namespace pelmoran::webview;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)event_delivery_script(text);
  auto message = parse_bridge_message(text);
  if (!message.ok() || message->kind != BridgeMessage::Kind::Call) return 0;
  for (const std::string& answer : {answer_text(message->id, Result<Json>(message->args)),
                                    answer_text(message->id, make_error(message->command))}) {
    // An answer is evaluated by the page: it must stay ASCII JSON whatever the arguments held.
    for (unsigned char c : answer)
      if (c >= 0x80) __builtin_trap();
    if (Json::parse(answer, nullptr, false).is_discarded()) __builtin_trap();
  }
  return 0;
}
