/*
 * Checks the nesting limit of parse_outside_json. Exactly kMaxOutsideJsonDepth levels of arrays or
 * objects are accepted. One more level gives the depth error, whether that level is mixed in,
 * under a sibling key, part of a huge depth or in text that is never closed. Brackets inside a
 * string are not counted. Valid text must come back as Json::parse would give it, and malformed
 * text gives the generic error.
 */
#include <gtest/gtest.h>

#include "platform/core/outside_json.h"
#include "test_support/nested_json.h"

namespace pelmoran {
namespace {

using test_support::nested_json;
using test_support::Nesting;

TEST(OutsideJson, NestingIsAcceptedUpToTheLimitAndRefusedPastIt) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // In the mixed case, 64 object levels around 65 array levels nest 129 deep. In the sibling-key
  // case, the outer object adds one level to the 128 arrays, which also makes 129.
  const Case cases[] = {
      {"arrays at the limit", nested_json(kMaxOutsideJsonDepth, Nesting::Arrays), true},
      {"objects at the limit", nested_json(kMaxOutsideJsonDepth, Nesting::Objects), true},
      {"arrays one past", nested_json(kMaxOutsideJsonDepth + 1, Nesting::Arrays), false},
      {"objects one past", nested_json(kMaxOutsideJsonDepth + 1, Nesting::Objects), false},
      {"mixed one past", nested_json(64, Nesting::Objects, nested_json(65, Nesting::Arrays)), false},
      {"deep under a sibling key", R"({"ok":1,"deep":)" + nested_json(kMaxOutsideJsonDepth, Nesting::Arrays) + "}",
       false},
      // Half a megabyte of brackets, as a hostile peer would send it.
      {"480,000 deep", nested_json(480'000, Nesting::Arrays), false},
      // Only the opening half: the depth is refused before the text is found to be cut.
      {"100,000 deep objects, never closed", nested_json(100'000, Nesting::Objects).substr(0, 100'000 * 5), false},
      // Brackets inside strings are text, not nesting.
      {"brackets in a string", "[\"" + std::string(10'000, '[') + "\\\"" + std::string(10'000, '{') + "\"]", true},
  };
  for (const auto& c : cases) {
    auto parsed = parse_outside_json(c.text);
    EXPECT_EQ(parsed.ok(), c.ok) << c.name;
    // The error text is compared only when both the expected and the actual result are failures,
    // so an unexpected success is reported once, by the line above.
    if (!c.ok && !parsed.ok()) {
      EXPECT_EQ(parsed.error(), "nested deeper than 128 levels") << c.name;
    }
  }
}

TEST(OutsideJson, ReturnsTheValueOrRefusesText) {
  EXPECT_EQ(parse_outside_json(R"({"b":[1,{"c":null}],"a":"x"})").value(),
            Json::parse(R"({"b":[1,{"c":null}],"a":"x"})"));
  for (const char* bad : {"", "{", "[1,]", "<html>", "{\"a\":1}}"}) {
    auto parsed = parse_outside_json(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_EQ(parsed.error(), "not valid JSON") << bad;
  }
}

}  // namespace
}  // namespace pelmoran
