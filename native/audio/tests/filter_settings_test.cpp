/*
 * Tests gate_config_from_args and eq_config_from_args, which read the "gate" or "eq" entry of an
 * args object into a Result of an optional config. A missing or null entry, or args that are not
 * an object, give an empty optional. A config may be written as an object keyed by field name or
 * as a positional array, and malformed input must fail with exactly the expected error texts.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/filter_settings.h"

namespace pelmoran::audio {
namespace {

// Wraps the JSON under "gate", as a caller's args would hold it.
Result<std::optional<GateConfig>> gate(const char* json) {
  return gate_config_from_args(Json{{"gate", Json::parse(json)}});
}
Result<std::optional<EqConfig>> eq(const char* json) { return eq_config_from_args(Json{{"eq", Json::parse(json)}}); }

TEST(GateConfigReader, ReadsObjectAndArrayFormsAlike) {
  const GateConfig expected{-40, 5, 50, 100};
  // The array form is positional in threshold, attack, hold, release order; the unknown "extra"
  // key is ignored, and 5.0 and 1e2 read as the same numbers as 5 and 100.
  for (const char* json : {R"({"threshold": -40, "attack": 5, "hold": 50, "release": 100, "extra": true})",
                           "[-40, 5, 50, 100]", "[-40, 5.0, 50, 1e2]"}) {
    auto read = gate(json);
    ASSERT_TRUE(read.ok()) << json << ": " << read.error();
    EXPECT_EQ(read->value(), expected) << json;
  }
}

TEST(GateConfigReader, RefusesWithTheReadersTexts) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Length errors differ by side: a short array names the expected element count, a long one asks
  // for fewer elements.
  const Case cases[] = {
      {R"({"threshold": -40, "attack": 5, "hold": 50})", "missing field `release`"},
      {"{}", "missing field `threshold`"},
      {"[-40, 5, 50]", "invalid length 3, expected struct GateConfig with 4 elements"},
      {"[-40, 5, 50, 100, 0]", "invalid length 5, expected fewer elements in array"},
      {R"({"threshold": "-40", "attack": 5, "hold": 50, "release": 1})", "invalid type: string \"-40\", expected f32"},
      {R"({"threshold": -40, "attack": 5, "hold": 50, "release": null})", "invalid type: null, expected f32"},
      // A wrong value is reported before a missing field; the first wrong key in byte order wins.
      {R"({"threshold": -40, "attack": "5", "hold": 50})", "invalid type: string \"5\", expected f32"},
      {R"({"threshold": true, "attack": "5", "hold": 50, "release": 1})", "invalid type: string \"5\", expected f32"},
      {"true", "invalid type: boolean `true`, expected struct GateConfig"},
  };
  for (const auto& c : cases) {
    auto read = gate(c.json);
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
  }
}

TEST(FilterArgs, AbsentOrNullGivesNone) {
  // An empty array and a bare string are not objects, so they give none rather than an error.
  for (const Json& args : {Json::object(), Json{{"gate", nullptr}, {"eq", nullptr}}, Json::array(), Json("x")}) {
    EXPECT_FALSE(gate_config_from_args(args)->has_value());
    EXPECT_FALSE(eq_config_from_args(args)->has_value());
  }
}

TEST(EqConfigReader, ReadsSlotsFromObjectsAndArrays) {
  EqBand mid{1000, 3, std::nullopt, std::nullopt};
  auto object = eq(R"({"mid": {"freq": 1000, "gain": 3}})");
  // In the array form a config has five slots, and the third is mid, matching the order of
  // EqConfig's fields.
  auto array = eq(R"([null, null, {"freq": 1000, "gain": 3}, null, null])");
  ASSERT_TRUE(object.ok() && array.ok());
  EXPECT_EQ(object->value(), (EqConfig{std::nullopt, std::nullopt, mid, std::nullopt, std::nullopt}));
  EXPECT_EQ(array->value(), object->value());
  // An empty object and an explicit null slot both give a config with every band absent.
  EXPECT_EQ(eq("{}")->value(), EqConfig{});
  EXPECT_EQ(eq(R"({"mid": null})")->value(), EqConfig{});

  // The low band is read in its four-element array form; a freq of 1e40 overflows to infinity
  // instead of failing.
  auto band = eq(R"({"low": [1000, 3, null, true], "high": {"freq": 1e40, "gain": -2, "type": "peaking"}})");
  ASSERT_TRUE(band.ok()) << band.error();
  EXPECT_EQ(band->value().low, (EqBand{1000, 3, std::nullopt, true}));
  EXPECT_TRUE(std::isinf(band->value().high->freq));
  EXPECT_EQ(band->value().high->type, "peaking");
}

TEST(EqConfigReader, RefusesWithTheReadersTexts) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {"[null, null]", "invalid length 2, expected struct EqConfig with 5 elements"},
      {R"({"low": [1000, 3]})", "invalid length 2, expected struct EqBand with 4 elements"},
      {R"({"low": {"freq": 100}})", "missing field `gain`"},
      {R"({"low": {"Freq": 100, "gain": 2}})", "missing field `freq`"},
      {R"({"low": {"freq": 1, "gain": 2, "enabled": 1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"low": {"freq": 1, "gain": 2, "type": 3}})", "invalid type: integer `3`, expected a string"},
      {R"({"low": "x"})", "invalid type: string \"x\", expected struct EqBand"},
      {"\"flat\"", "invalid type: string \"flat\", expected struct EqConfig"},
      {"12", "invalid type: integer `12`, expected struct EqConfig"},
  };
  for (const auto& c : cases) {
    auto read = eq(c.json);
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace pelmoran::audio
