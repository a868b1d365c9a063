/*
 * Turns JSON values into typed results with fixed error wording. Every reader first checks the
 * JSON kind and answers "invalid type" when it differs. The integer readers then check the range
 * through fit_integer and answer "invalid value" when it fails. Floats are narrowed by to_f32. The
 * error texts name the found value through describe, which handles each JSON kind.
 */
#include "platform/core/json_read.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelmoran::json_read {
namespace {

// The largest double that still rounds to a finite float: FLT_MAX plus half an ulp, exclusive.
constexpr double kFloatOverflow = 3.4028235677973366e38;

// fmt writes 2.0 as "2", so ".0" is added here. 1e300 already has an 'e' and stays as it is. inf
// and nan are not finite and are never given a fraction.
std::string describe_float(double v) {
  // Shortest text that reads back the same value, with a fraction when it is integral.
  std::string text = fmt::format("{}", v);
  if (std::isfinite(v) && text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

template <class Int>
Result<Int> read_unsigned(const Json& value, std::string_view expected) {
  // Only integer-typed JSON gets past this check, so 3.0 is an invalid type even though it is
  // integral. -1 and 300 pass here but fail for u8 below, giving "invalid value: integer `300`,
  // expected u8".
  if (!value.is_number_integer()) return invalid_type(value, expected);
  if (auto v = fit_integer<Int>(value)) return *v;
  return invalid_value(value, expected);  // negative, or too large
}

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    // Each integer kind is read at its own width, so an unsigned value above INT64_MAX prints
    // exactly.
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", describe_float(value.get<double>()));
    case Json::value_t::string:
      // dump quotes and escapes the string, so a quote or a newline inside it shows as a JSON
      // literal.
      return "string " + Json(value.get<std::string>()).dump();
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "a map";
    // Reached by the library's other kinds, such as binary or discarded values.
    default:
      return "a value";
  }
}

Error invalid_type(const Json& found, std::string_view expected) {
  return make_error(fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

Error invalid_value(const Json& found, std::string_view expected) {
  return make_error(fmt::format("invalid value: {}, expected {}", describe(found), expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return make_error(fmt::format("invalid length {}, expected {}", length, expected));
}

Error missing_field(std::string_view key) { return make_error(fmt::format("missing field `{}`", key)); }

Error duplicate_field(std::string_view key) { return make_error(fmt::format("duplicate field `{}`", key)); }

std::vector<std::string> sorted_keys(const Json& object) {
  std::vector<std::string> keys;
  keys.reserve(object.size());
  for (const auto& item : object.items()) keys.push_back(item.key());
  std::sort(keys.begin(), keys.end());  // std::string compares as unsigned bytes via char_traits
  return keys;
}

const Json* find_field(const Json& object, std::string_view key) {
  // A non-object gives none rather than throwing, so callers can pass any value.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() ? &*it : nullptr;
}

float to_f32(double value) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  // Converting a double outside the float range is undefined in C++, so these bounds pick the
  // infinity first: 3.5e38 gives +inf, while FLT_MAX itself converts unchanged.
  if (value >= kFloatOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kFloatOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

Result<float> read_f32(const Json& value) {
  if (!value.is_number()) return invalid_type(value, "f32");
  // Integers are accepted too: 5 reads as 5.0f.
  return to_f32(value.get<double>());
}

Result<double> read_f64(const Json& value) {
  if (!value.is_number()) return invalid_type(value, "f64");
  return value.get<double>();
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<std::uint8_t> read_u8(const Json& value) { return read_unsigned<std::uint8_t>(value, "u8"); }
Result<std::uint16_t> read_u16(const Json& value) { return read_unsigned<std::uint16_t>(value, "u16"); }
Result<std::uint32_t> read_u32(const Json& value) { return read_unsigned<std::uint32_t>(value, "u32"); }

Result<std::optional<std::string>> read_optional_string(const Json& value) {
  // Null is the accepted none. Any other non-string, such as 5, gives "invalid type: integer `5`,
  // expected a string".
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) return invalid_type(value, "a string");
  return std::optional<std::string>(value.get<std::string>());
}

Result<std::optional<bool>> read_optional_bool(const Json& value) {
  if (value.is_null()) return std::optional<bool>{};
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return std::optional<bool>(value.get<bool>());
}

}  // namespace pelmoran::json_read
