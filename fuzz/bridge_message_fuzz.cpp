// Bridge messages as any script of the page can post them: the input is the message's parts
// (token, calls, texts...) separated by NUL bytes, or a single text message. Every call is
// answered with its own arguments as the value, so page-supplied values are also written back out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview/bridge_protocol.h"

using namespace pelmoran;
using namespace pelmoran::webview;

namespace {

std::vector<std::string> parts_of(std::string_view text) {
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find('\0', at);
    parts.emplace_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// A reply goes to the page as text: its heads must stay ASCII JSON whatever the arguments held.
void check_reply(const std::string& reply) {
  const std::string_view heads(reply.data(), std::min(reply.size(), reply.find('\n')));
  for (unsigned char c : heads)
    if (c >= 0x80) __builtin_trap();
  const Json parsed = Json::parse(heads, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)event_delivery_script(text);
  (void)parse_bridge_signal(text);
  std::vector<std::string> parts = parts_of(text);
  if (parts.size() < 2) return 0;
  std::string calls = std::move(parts[1]);
  std::string token = std::move(parts[0]);
  TextPieces texts;
  for (std::size_t i = 2; i < parts.size(); ++i) texts.add(std::move(parts[i]), true);
  auto batch = parse_bridge_batch(std::move(token), calls, texts);
  if (!batch.ok()) return 0;
  std::deque<AnswerPiece> queue;
  auto answer = [&](std::int64_t id, Result<Json> result) {
    for (AnswerPiece& piece : answer_pieces(id, std::move(result))) {
      check_reply(piece.reply);
      queue.push_back(std::move(piece));
    }
  };
  for (const BridgeCall& call : batch->calls) {
    answer(call.id, Result<Json>(call.args));
    answer(call.id, make_error(call.command));
    if (call.args.is_object())
      for (const auto& item : call.args.items()) answer(call.id, Result<Json>(item.value()));
  }
  while (!queue.empty()) check_reply(take_reply(queue));
  return 0;
}
