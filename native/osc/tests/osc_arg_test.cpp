/*
 * Tests the OscArg readers. The object and array forms must give equal arguments, extra keys are
 * ignored, and a null value is kept as the value. An empty array reads as no arguments, and each
 * malformed input must fail with the exact text the json_read helpers produce.
 */
#include <gtest/gtest.h>

#include "osc/osc_arg.h"

namespace pelmoran::osc {
namespace {

TEST(OscArgReader, ObjectAndArrayFormsAreTheSame) {
  auto object = osc_arg_from_json(Json::parse(R"({"type": "float", "value": 0.5, "extra": 1})"));
  auto array = osc_arg_from_json(Json::parse(R"(["float", 0.5])"));
  ASSERT_TRUE(object.ok() && array.ok());
  EXPECT_EQ(*object, (OscArg{"float", 0.5}));
  EXPECT_EQ(*array, *object);
  // A null value passes reading; its kind is only judged at conversion.
  auto null_value = osc_arg_from_json(Json::parse(R"({"type": "int", "value": null})"));
  ASSERT_TRUE(null_value.ok());
  EXPECT_TRUE(null_value->value.is_null());
  EXPECT_TRUE(osc_args_from_json(Json::array())->empty());
}

TEST(OscArgReader, RefusesWithTheReadersTexts) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"([{"value": 1}])", "missing field `type`"},
      {R"([{"type": "int"}])", "missing field `value`"},
      {R"([{"type": 5, "value": 1}])", "invalid type: integer `5`, expected a string"},
      {R"([[]])", "invalid length 0, expected struct OscArg with 2 elements"},
      {R"([["int"]])", "invalid length 1, expected struct OscArg with 2 elements"},
      {R"([["int", 1, 2]])", "invalid length 3, expected fewer elements in array"},
      {R"(["int"])", "invalid type: string \"int\", expected struct OscArg"},
      {R"({"type": "int", "value": 1})", "invalid type: a map, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
  };
  // Every case goes through osc_args_from_json, so the element errors also show that the list
  // reader passes the first failure through unchanged.
  for (const auto& c : cases) {
    auto read = osc_args_from_json(Json::parse(c.json));
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace pelmoran::osc
