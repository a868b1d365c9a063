// Reading typed values out of JSON with exact, stable error texts:
//   "invalid type: {found}, expected {what}", "invalid value: {found}, expected {what}",
//   "invalid length {n}, expected {what}", "missing field `{key}`", "duplicate field `{key}`".
// Used by the command argument readers and the record readers. Pure functions, any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/json.h"
#include "platform/core/result.h"

namespace pelmoran::json_read {

// How a found value is named in an invalid-type text: string "x", integer `5`,
// floating point `1.5`, boolean `true`, null, a sequence, a map.
std::string describe(const Json& value);

Error invalid_type(const Json& found, std::string_view expected);
Error invalid_value(const Json& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);

// The object's keys in ascending byte order (records are read in that order).
std::vector<std::string> sorted_keys(const Json& object);

// The member `key` of an object; none when the value is no object or has no such member.
const Json* find_field(const Json& object, std::string_view key);

// The integer as T when the value is an integer that T holds; none otherwise (a float, or out
// of T's range). The one range check of every integer reader.
template <std::integral T>
std::optional<T> fit_integer(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (std::in_range<T>(v)) return static_cast<T>(v);
  } else if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (std::in_range<T>(v)) return static_cast<T>(v);
  }
  return std::nullopt;
}

// Nearest 32-bit float; magnitudes beyond the float range become the infinity of that sign.
float to_f32(double value);

Result<float> read_f32(const Json& value);                                   // expects "f32"
Result<double> read_f64(const Json& value);                                  // expects "f64"
Result<std::string> read_string(const Json& value);                          // expects "a string"
Result<bool> read_bool(const Json& value);                                   // expects "a boolean"
Result<std::uint8_t> read_u8(const Json& value);                             // expects "u8"
Result<std::uint16_t> read_u16(const Json& value);                           // expects "u16"
Result<std::uint32_t> read_u32(const Json& value);                           // expects "u32"
Result<std::optional<std::string>> read_optional_string(const Json& value);  // null: none
Result<std::optional<bool>> read_optional_bool(const Json& value);           // null: none

}  // namespace pelmoran::json_read
