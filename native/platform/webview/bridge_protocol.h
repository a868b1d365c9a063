// What travels between the page and the native side. The page world's `window.__PELMORAN_BRIDGE__`
// talks to a script in an isolated world (the only world that holds the native message handler,
// injected into the top frame of the application's own page). The page world gathers the calls
// made in one task into one batch, so the cues of one engine step arrive together; a long text
// argument goes ahead of its batch in pieces, never escaped inside the batch's JSON, and a batch
// whose texts are on their way lets batches without long texts pass. The isolated world marks its
// messages with its document's token and keeps one wait posted, whose reply carries the answers
// that come after their batch's reply. Answers go back as reply texts, never as script: escaped
// JSON heads, then long text values after them as they are, in pieces of one reply each. Event
// batches are evaluated as one call whose only argument is the batch as a JSON string literal.
// Pure functions; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json.h"
#include "platform/core/result.h"

namespace pelmoran::webview {

inline constexpr std::string_view kBridgeWorld = "pelmoran-bridge";
inline constexpr std::string_view kMessageHandler = "pelmoranBridge";

// A string value at least this long is answered unescaped after the heads: escaping and parsing
// it again would cost more than the page's own parse of it.
inline constexpr std::size_t kLongAnswerText = 8192;
// A long text goes back in pieces of at most this many bytes, one reply each, so that no reply
// holds the main thread (WebKit converts the reply's text there) or the page for long.
inline constexpr std::size_t kReplyTextBytes = std::size_t{2} << 20;
// The page keeps this many waits posted, so that the next piece of a long answer is on its way
// while the page takes the one before.
inline constexpr std::size_t kStandingWaits = 2;

struct BridgeCall {
  std::int64_t id = 0;
  std::string command;
  Json args;
};

// The long texts of the batches to come. Each comes ahead of its batch in pieces of a million
// characters, one message each ([token, "+", piece], the last one [token, "=", piece]), so that no
// message holds the main thread for long.
class TextPieces {
 public:
  void add(std::string piece, bool ends);
  // The first text whose last piece has come; each is handed out once, in order.
  std::optional<std::string> next();
  void clear();

 private:
  // Joined once the last piece has come: growing one string piece by piece copies it again and
  // again, tens of milliseconds at a time for a big show.
  std::vector<std::string> building_;
  std::deque<std::string> texts_;
};

// One message of calls: [token, calls] as the isolated world posts it. `calls` is a JSON array of
// {"id": <integer>, "command": <string>, "args": <any>, "texts": [<key>...]}; each key of "texts"
// names an argument whose value is the next text of `texts`. Batches of short calls may overtake
// one whose texts are on their way, so only a batch that names texts takes any.
struct BridgeBatch {
  std::string token;
  std::vector<BridgeCall> calls;
};

// Errors: "invalid bridge message" (also for a text that is not UTF-8, or one that has not come).
Result<BridgeBatch> parse_bridge_batch(std::string token, std::string_view calls, TextPieces& texts);

// The isolated world's text messages: {"ready": true} once the page is ready, and {"wait": token},
// whose reply is held until answers come after their batch's reply.
struct BridgeSignal {
  enum class Kind { PageReady, Wait } kind = Kind::PageReady;
  std::string token;
};

// Errors: "invalid bridge message".
Result<BridgeSignal> parse_bridge_signal(std::string_view text);

// One answer, or one piece of a long text answer, ready to go back: the reply text of it alone,
// made on the answering thread so that a long text is copied there and not on the main thread.
struct AnswerPiece {
  std::string reply;  // "[" head "]" and, for a text, "\n" and the text
  std::size_t head_end = 0;
  std::size_t text_bytes() const { return reply.size() - std::min(reply.size(), head_end + 2); }
};

// The head is {"id": id, "ok": true, "value": ...} or {"id": id, "ok": false, "error": "..."},
// ASCII JSON. A long string value that is valid UTF-8 without a NUL goes as text instead, in
// pieces of at most kReplyTextBytes cut between characters: {"id": id, "ok": true, "text": <UTF-16
// length of the piece>, "more": true} for all but the last piece (the page counts in UTF-16 units
// and joins the pieces).
std::vector<AnswerPiece> answer_pieces(std::int64_t id, Result<Json> result);

// The reply text of answers taken from the front of `queue`: at least one, and more while their
// texts stay within kReplyTextBytes in all. A JSON array of their heads, then, when any has a
// text, a line feed and their texts one after another; an empty queue gives "[]".
std::string take_reply(std::deque<AnswerPiece>& queue);

// The isolated world's delivery call for one batch of events (see EventHub).
std::string event_delivery_script(std::string_view batch);

// User scripts, injected at document start into the top frame of the application's page.
std::string_view page_world_script();
std::string_view isolated_world_script();

}  // namespace pelmoran::webview
