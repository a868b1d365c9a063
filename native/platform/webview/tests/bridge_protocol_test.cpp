#include <gtest/gtest.h>

#include "platform/webview/bridge_protocol.h"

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
  for (const char* bad : {"", "null", "[]", "{", "\"x\"", R"({"id": "1", "command": "x"})", R"({"id": 1.5, "command": "x"})",
                          R"({"id": 1, "command": 3})", R"({"command": "x"})", R"({"ready": 1})"}) {
    auto m = parse_bridge_message(bad);
    EXPECT_FALSE(m.ok()) << bad;
    if (!m.ok()) {
      EXPECT_EQ(m.error(), "invalid bridge message");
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
