#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/core/outside_json.h"
#include "platform/webview/bridge_protocol.h"
#include "test_support/nested_json.h"

namespace pelmoran::webview {
namespace {

Result<BridgeBatch> batch(std::string_view calls, std::vector<std::string> texts = {}) {
  TextPieces pieces;
  for (std::string& text : texts) pieces.add(std::move(text), true);
  return parse_bridge_batch("page-1", calls, pieces);
}

TEST(BridgeProtocol, ParsesABatchOfCallsInOrder) {
  auto parsed =
      batch(R"([{"id": 7, "command": "greet", "args": {"name": "x"}}, {"id": 8, "command": "stop_all_audio"}])");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->token, "page-1");
  ASSERT_EQ(parsed->calls.size(), 2U);
  EXPECT_EQ(parsed->calls[0].id, 7);
  EXPECT_EQ(parsed->calls[0].command, "greet");
  EXPECT_EQ(parsed->calls[0].args, Json({{"name", "x"}}));
  EXPECT_EQ(parsed->calls[1].id, 8);
  EXPECT_EQ(parsed->calls[1].args, Json::object());
  EXPECT_TRUE(batch("[]")->calls.empty());
}

TEST(BridgeProtocol, LongTextsJoinTheirCallsArgumentsUnchanged) {
  // Texts are taken in order across the calls of the batch; a text is never parsed.
  const std::string show = "{\n  \"a\": \"\\u0000\xc3\xa9\"\n}";
  auto parsed = batch(R"([{"id": 1, "command": "save_project_file", "args": {"path": "/s"}, "texts": ["contents"]},
                          {"id": 2, "command": "greet", "args": {"name": "short"}},
                          {"id": 3, "command": "x", "args": {"a": 1, "b": 2}, "texts": ["b", "c"]}])",
                      {show, "second", "third"});
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->calls[0].args, Json({{"path", "/s"}, {"contents", show}}));
  EXPECT_EQ(parsed->calls[1].args, Json({{"name", "short"}}));
  EXPECT_EQ(parsed->calls[2].args, Json({{"a", 1}, {"b", "second"}, {"c", "third"}}));
}

TEST(BridgeProtocol, LongTextsAreJoinedFromTheirPiecesAndHandedOutOnceInOrder) {
  TextPieces texts;
  texts.add("{\n  \"a\"", false);
  texts.add(": \"\xc3\xa9\"\n}", true);
  texts.add("", true);  // an empty last piece ends an empty text
  texts.add("unfinished", false);
  EXPECT_EQ(texts.next(), "{\n  \"a\": \"\xc3\xa9\"\n}");
  EXPECT_EQ(texts.next(), "");
  EXPECT_EQ(texts.next(), std::nullopt);
  texts.add(" now", true);
  EXPECT_EQ(texts.next(), "unfinished now");
  texts.add("dropped", false);
  texts.clear();
  texts.add("alone", true);
  EXPECT_EQ(texts.next(), "alone");
}

TEST(BridgeProtocol, OnlyABatchThatNamesTextsTakesThem) {
  // Short calls go ahead of a batch whose text is on its way, and may come after its last piece.
  TextPieces texts;
  texts.add("the show", true);
  auto greet = parse_bridge_batch("page-1", R"([{"id": 1, "command": "greet", "args": {"name": "x"}}])", texts);
  ASSERT_TRUE(greet.ok());
  EXPECT_EQ(greet->calls[0].args, Json({{"name", "x"}}));
  auto save = parse_bridge_batch(
      "page-1", R"([{"id": 2, "command": "save_project_file", "args": {}, "texts": ["contents"]}])", texts);
  ASSERT_TRUE(save.ok());
  EXPECT_EQ(save->calls[0].args, Json({{"contents", "the show"}}));
}

TEST(BridgeProtocol, RefusesMalformedBatches) {
  struct Case {
    const char* calls;
    std::vector<std::string> texts;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", {}},
           {"{", {}},
           {"null", {}},
           {R"({"id": 1, "command": "x"})", {}},  // a call, not a batch
           {R"([1])", {}},
           {R"([{"id": "1", "command": "x"}])", {}},
           {R"([{"id": 1.5, "command": "x"}])", {}},
           {R"([{"id": 1, "command": 3}])", {}},
           {R"([{"command": "x"}])", {}},
           {R"([{"id": 1, "command": "x"}, {"id": 2}])", {}},        // one bad call refuses the whole message
           {R"([{"id": 1, "command": "x", "texts": ["a"]}])", {}},   // a text too few
           {R"([{"id": 1, "command": "x", "texts": [3]}])", {"t"}},  // a key that is no string
           {R"([{"id": 1, "command": "x", "texts": "a"}])", {"t"}},  // keys that are no list
           {R"([{"id": 1, "command": "x", "args": [1], "texts": ["a"]}])", {"t"}},  // no object to join
           {R"([{"id": 1, "command": "x", "texts": ["a"]}])", {"\xc3("}},           // a text that is not UTF-8
       }) {
    auto parsed = batch(c.calls, c.texts);
    ASSERT_FALSE(parsed.ok()) << c.calls;
    EXPECT_EQ(parsed.error(), "invalid bridge message") << c.calls;
  }
}

TEST(BridgeProtocol, ArgumentsNestedPastTheLimitAreAnInvalidMessage) {
  using test_support::nested_json;
  using test_support::Nesting;
  auto calls = [](const std::string& args) { return R"([{"id": 1, "command": "greet", "args": )" + args + "}]"; };
  // The batch and the call object are two levels themselves.
  const int args_limit = kMaxOutsideJsonDepth - 2;
  for (Nesting nesting : {Nesting::Arrays, Nesting::Objects}) {
    auto at_limit = batch(calls(nested_json(args_limit, nesting)));
    ASSERT_TRUE(at_limit.ok());
    EXPECT_EQ(at_limit->calls[0].args, Json::parse(nested_json(args_limit, nesting)));
    for (int depth : {args_limit + 1, 100'000}) {
      auto too_deep = batch(calls(nested_json(depth, nesting)));
      ASSERT_FALSE(too_deep.ok()) << depth;
      EXPECT_EQ(too_deep.error(), "invalid bridge message");
    }
  }
}

TEST(BridgeProtocol, ParsesTheReadySignalAndTheWait) {
  EXPECT_EQ(parse_bridge_signal(R"({"ready": true})")->kind, BridgeSignal::Kind::PageReady);
  auto wait = parse_bridge_signal(R"({"wait": "page-1"})");
  ASSERT_TRUE(wait.ok());
  EXPECT_EQ(wait->kind, BridgeSignal::Kind::Wait);
  EXPECT_EQ(wait->token, "page-1");
  for (const char* bad : {"", "null", "[]", "\"x\"", R"({"ready": 1})", R"({"wait": 1})", R"({"id": 1})"}) {
    auto signal = parse_bridge_signal(bad);
    ASSERT_FALSE(signal.ok()) << bad;
    EXPECT_EQ(signal.error(), "invalid bridge message");
  }
}

std::u16string utf16_of(std::string_view utf8) {
  // Enough for the test's characters: valid UTF-8 in, UTF-16 out.
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    char32_t cp = length == 1 ? c : c & (0x7FU >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3FU);
    i += length;
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// What the page world makes of the replies of a queue: each answer's value, a text joined from
// its pieces, each piece cut from what follows the heads by its UTF-16 length, as a script counts.
struct PageView {
  std::map<std::int64_t, Json> values;
  std::map<std::int64_t, std::u16string> texts;
  int replies = 0;
};

PageView read_replies(std::deque<AnswerPiece> queue) {
  PageView page;
  std::map<std::int64_t, std::u16string> partial;
  while (!queue.empty()) {
    const std::string reply = take_reply(queue);
    ++page.replies;
    const auto end = reply.find('\n');
    const Json heads = Json::parse(reply.substr(0, end));
    const std::u16string rest = end == std::string::npos ? u"" : utf16_of(std::string_view(reply).substr(end + 1));
    std::size_t at = 0;
    for (const Json& head : heads) {
      const auto id = head["id"].get<std::int64_t>();
      if (!head.contains("text")) {
        page.values[id] = head.contains("value") ? head["value"] : head["error"];
        continue;
      }
      const auto units = head["text"].get<std::size_t>();
      partial[id] += rest.substr(at, units);
      at += units;
      if (!head.contains("more")) page.texts[id] = std::move(partial[id]);
    }
    EXPECT_EQ(at, rest.size());
  }
  return page;
}

std::deque<AnswerPiece> queue_of(std::vector<std::pair<std::int64_t, Result<Json>>> answers) {
  std::deque<AnswerPiece> queue;
  for (auto& [id, result] : answers)
    for (AnswerPiece& piece : answer_pieces(id, std::move(result))) queue.push_back(std::move(piece));
  return queue;
}

TEST(BridgeProtocol, AnswerHeadsAreAsciiJsonThatRoundTrips) {
  const std::string hostile = "');alert(1);(' </script><script>alert(2)</script> \xe2\x80\xa8\xe2\x80\xa9 \"\\\n]";
  auto queue =
      queue_of({{3, Result<Json>(Json(hostile))}, {4, make_error(hostile)}, {5, Result<Json>(Json{{"k", {1, 2}}})}});
  const std::string reply = take_reply(queue);
  EXPECT_TRUE(queue.empty());  // small answers share one reply
  for (unsigned char c : reply) EXPECT_LT(c, 0x80);
  EXPECT_EQ(reply.find('\n'), std::string::npos);
  EXPECT_EQ(Json::parse(reply), Json::array({{{"id", 3}, {"ok", true}, {"value", hostile}},
                                             {{"id", 4}, {"ok", false}, {"error", hostile}},
                                             {{"id", 5}, {"ok", true}, {"value", {{"k", {1, 2}}}}}}));
  EXPECT_EQ(take_reply(queue), "[]");
}

TEST(BridgeProtocol, LongTextsFollowTheHeadsUnescapedInPiecesOfOneReplyEach) {
  // Newlines, quotes and a would-be head inside a text are only text: the heads say where it ends.
  const std::string trap = "{\n  \"name\": \"\xc3\xa9\xf0\x9f\x8e\xb5\"\n}\n[{\"id\":9,\"ok\":true}]\n";
  // Characters of every width fall across the cuts between pieces.
  std::string show = trap;
  while (show.size() < 3 * kReplyTextBytes + 5) show += "ab\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5";
  const std::string small = std::string(kLongAnswerText, 'b') + "\xe2\x82\xac";
  auto queue =
      queue_of({{1, Result<Json>(Json(show))}, {2, Result<Json>(Json(nullptr))}, {3, Result<Json>(Json(small))}});
  for (const AnswerPiece& piece : queue) {
    EXPECT_LE(piece.text_bytes(), kReplyTextBytes);
    for (std::size_t i = 0; i < piece.head_end; ++i) EXPECT_LT(static_cast<unsigned char>(piece.reply[i]), 0x80);
  }
  const PageView page = read_replies(queue);
  EXPECT_EQ(page.texts.at(1), utf16_of(show));
  EXPECT_EQ(page.texts.at(3), utf16_of(small));
  EXPECT_EQ(page.values.at(2), nullptr);
  EXPECT_EQ(page.replies, 4);  // the show's four pieces, each alone; the other two ride with its last
  // A piece is sent as it was made: its reply is the text's bytes after its head, unchanged.
  auto alone = answer_pieces(1, Result<Json>(Json(small)));
  ASSERT_EQ(alone.size(), 1U);
  EXPECT_EQ(alone[0].reply.substr(alone[0].head_end + 2), small);
}

TEST(BridgeProtocol, LongTextsThatCannotTravelAsTextAreEscaped) {
  const std::string padding(kLongAnswerText, 'x');
  for (const std::string& text : {padding + std::string(1, '\0') + "after", padding + "\xe9", padding.substr(1)}) {
    auto pieces = answer_pieces(1, Result<Json>(Json(text)));
    ASSERT_EQ(pieces.size(), 1U);
    const std::string& reply = pieces[0].reply;
    EXPECT_EQ(reply.find('\n'), std::string::npos);
    for (unsigned char c : reply) EXPECT_LT(c, 0x80);
    EXPECT_TRUE(Json::parse(reply)[0].contains("value"));
  }
  // Errors are always escaped, however long.
  auto failed = answer_pieces(2, make_error(padding + padding));
  ASSERT_EQ(failed.size(), 1U);
  EXPECT_EQ(Json::parse(failed[0].reply)[0]["error"], padding + padding);
}

TEST(BridgeProtocol, AnEventBatchIsPassedAsOneStringLiteral) {
  const std::string batch = R"([{"event":"e","payload":"');alert(1);('"}])";
  const std::string script = event_delivery_script(batch);
  const std::string prefix = "window.__pelmoranBridgeDeliver(";
  ASSERT_TRUE(script.starts_with(prefix));
  ASSERT_TRUE(script.ends_with(");"));
  // The argument is exactly one JSON string whose value is the batch.
  const std::string argument = script.substr(prefix.size(), script.size() - prefix.size() - 2);
  EXPECT_EQ(Json::parse(argument).get<std::string>(), batch);
}

TEST(BridgeProtocol, TheIsolatedWorldKeepsAsManyWaitsPostedAsTheNativeSideHolds) {
  EXPECT_NE(isolated_world_script().find("const WAITS = " + std::to_string(kStandingWaits) + ";"),
            std::string_view::npos);
}

}  // namespace
}  // namespace pelmoran::webview
