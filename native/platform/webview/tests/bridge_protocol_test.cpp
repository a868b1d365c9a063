#include <gtest/gtest.h>

#include "platform/core/outside_json.h"
#include "platform/webview/bridge_protocol.h"
#include "test_support/nested_json.h"

namespace pelmoran::webview {
namespace {

TEST(BridgeProtocol, ParsesCallsAndTheReadySignal) {
  auto call = parse_bridge_message(R"({"id": 7, "command": "greet", "args": {"name": "x"}})");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->kind, BridgeMessage::Kind::Call);
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->command, "greet");
  EXPECT_EQ(call->args, Json({{"name", "x"}}));
  EXPECT_EQ(parse_bridge_message(R"({"id": 1, "command": "x"})")->args, Json::object());
  EXPECT_EQ(parse_bridge_message(R"({"ready": true})")->kind, BridgeMessage::Kind::PageReady);
}

TEST(BridgeProtocol, RefusesMalformedMessages) {
  for (const char* bad :
       {"", "null", "[]", "{", "\"x\"", R"({"id": "1", "command": "x"})", R"({"id": 1.5, "command": "x"})",
        R"({"id": 1, "command": 3})", R"({"command": "x"})", R"({"ready": 1})"}) {
    auto m = parse_bridge_message(bad);
    EXPECT_FALSE(m.ok()) << bad;
    if (!m.ok()) {
      EXPECT_EQ(m.error(), "invalid bridge message");
    }
  }
}

TEST(BridgeProtocol, ArgumentsNestedPastTheLimitAreAnInvalidMessage) {
  using test_support::nested_json;
  using test_support::Nesting;
  auto call = [](const std::string& args) { return R"({"id": 1, "command": "greet", "args": )" + args + "}"; };
  // The message object is one level itself.
  const int args_limit = kMaxOutsideJsonDepth - 1;
  for (Nesting nesting : {Nesting::Arrays, Nesting::Objects}) {
    auto at_limit = parse_bridge_message(call(nested_json(args_limit, nesting)));
    ASSERT_TRUE(at_limit.ok());
    EXPECT_EQ(at_limit->args, Json::parse(nested_json(args_limit, nesting)));
    for (int depth : {args_limit + 1, 100'000}) {
      auto too_deep = parse_bridge_message(call(nested_json(depth, nesting)));
      ASSERT_FALSE(too_deep.ok()) << depth;
      EXPECT_EQ(too_deep.error(), "invalid bridge message");
    }
  }
}

TEST(BridgeProtocol, AnswersAreAsciiJsonThatRoundTrips) {
  const std::string hostile = "');alert(1);(' </script><script>alert(2)</script> \xe2\x80\xa8\xe2\x80\xa9 \"\\";
  const std::string ok = answer_text(3, Result<Json>(Json(hostile)));
  const std::string failed = answer_text(4, Result<Json>(make_error(hostile)));
  for (const std::string& text : {ok, failed})
    for (unsigned char c : text) EXPECT_LT(c, 0x80);
  EXPECT_EQ(Json::parse(ok), Json({{"id", 3}, {"ok", true}, {"value", hostile}}));
  EXPECT_EQ(Json::parse(failed), Json({{"id", 4}, {"ok", false}, {"error", hostile}}));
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

}  // namespace
}  // namespace pelmoran::webview
