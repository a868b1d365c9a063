/*
 * Pins down how the json_read helpers behave. It covers the wording describe uses for each kind of
 * value, which the readers put into their error text, and the range and type checks of the
 * unsigned readers and fit_integer. It also covers read_f32, which converts any number and
 * overflows to infinity, and sorting keys by byte order. Each table test streams its input JSON so
 * that a failure names its case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/core/json_read.h"

namespace pelmoran::json_read {
namespace {

TEST(JsonRead, DescribesFoundValuesInOneStableWording) {
  struct Case {
    const char* json;
    const char* text;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"8000.5", "floating point `8000.5`"},
      {"2.0", "floating point `2.0`"},
      {"\"a\\\"b\"", "string \"a\\\"b\""},
      {"[1]", "a sequence"},
      {"{}", "a map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(Json::parse(c.json)), c.text) << c.json;
}

TEST(JsonRead, UnsignedReadersRefuseOutOfRangeNegativeAndFractions) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {"65536", "invalid value: integer `65536`, expected u16"},
      {"-1", "invalid value: integer `-1`, expected u16"},
      {"8000.5", "invalid type: floating point `8000.5`, expected u16"},
      {"\"80\"", "invalid type: string \"80\", expected u16"},
  };
  EXPECT_EQ(*read_u16(Json::parse("65535")), 65535);
  // A value of the right type but outside the range gives "invalid value". A float or a string
  // gives "invalid type". Either way the found value appears in describe's wording.
  for (const auto& c : cases) EXPECT_EQ(read_u16(Json::parse(c.json)).error(), c.error) << c.json;
  EXPECT_EQ(read_u8(Json(256)).error(), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(*read_u32(Json(4294967295U)), 4294967295U);
}

TEST(JsonRead, FitIntegerTakesOnlyIntegersTheTargetHolds) {
  struct Case {
    const char* json;
    std::optional<std::int64_t> as_i32;
    std::optional<std::uint64_t> as_u8;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"255", 255, 255},
      {"256", 256, std::nullopt},
      {"-1", -1, std::nullopt},
      {"2147483647", 2147483647, std::nullopt},
      {"2147483648", std::nullopt, std::nullopt},
      {"-2147483648", -2147483648LL, std::nullopt},
      {"-2147483649", std::nullopt, std::nullopt},
      {"18446744073709551615", std::nullopt, std::nullopt},  // stored unsigned: no wrap to -1
      {"1.0", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
      {"\"1\"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const Json value = Json::parse(c.json);
    const auto i32 = fit_integer<std::int32_t>(value);
    const auto u8 = fit_integer<std::uint8_t>(value);
    // Both optionals are widened to the case's 64-bit types, so each pair compares as one type,
    // whatever fit_integer's target was.
    EXPECT_EQ(i32 ? std::optional<std::int64_t>(*i32) : std::nullopt, c.as_i32) << c.json;
    EXPECT_EQ(u8 ? std::optional<std::uint64_t>(*u8) : std::nullopt, c.as_u8) << c.json;
  }
}

TEST(JsonRead, F32TakesAnyNumberAndOverflowsToInfinity) {
  EXPECT_EQ(*read_f32(Json(5)), 5.0F);
  EXPECT_EQ(*read_f32(Json(-3)), -3.0F);
  EXPECT_EQ(*read_f32(Json(0.1)), 0.1F);
  // 1e40 is larger than float's largest finite value of about 3.4e38, so the conversion gives
  // infinity rather than an error. The next line checks that the negative sign is kept.
  EXPECT_TRUE(std::isinf(*read_f32(Json::parse("1e40"))));
  EXPECT_LT(*read_f32(Json::parse("-1e40")), 0.0F);
  EXPECT_EQ(*read_f32(Json(3.4028234e38)), 3.4028234e38F);  // still finite
  EXPECT_EQ(read_f32(Json()).error(), "invalid type: null, expected f32");
}

TEST(JsonRead, SortedKeysAreByteOrder) {
  auto keys = sorted_keys(Json::parse(R"({"release":1,"attack":2,"Zed":3,"hold":4})"));
  // In byte order, the uppercase 'Z' (0x5A) sorts before every lowercase letter, so "Zed" comes
  // first.
  EXPECT_EQ(keys, (std::vector<std::string>{"Zed", "attack", "hold", "release"}));
}

}  // namespace
}  // namespace pelmoran::json_read
