/*
 * Maps each OscArg's type name to a converter and turns its JSON value into an OscValue. An
 * unknown type fails the whole call. A value of the wrong JSON kind gives no value and is skipped,
 * and its neighbours keep their order. JSON integers keep their low 32 bits, while floats and
 * unsigned values beyond the int64 range are truncated toward zero and saturated.
 */
#include "osc/osc_conversion.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>

#include "platform/core/json_read.h"

namespace pelmoran::osc {
namespace {

// Truncation toward zero, saturating at the 32-bit range (NaN gives 0).
std::int32_t saturate_to_i32(double value) {
  // Every comparison with NaN is false, so NaN is caught first; the final cast is only reached
  // strictly inside the int32 range, where truncation is defined.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

std::int32_t low_32_bits(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

std::optional<OscValue> to_int(const Json& value) {
  // Integers wrap rather than saturate: 3000000000 fits int64, so its low 32 bits give
  // -1294967296, and 4294967296 gives 0.
  if (value.is_number_integer() && !value.is_number_unsigned()) return low_32_bits(value.get<std::int64_t>());
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return low_32_bits(static_cast<std::int64_t>(u));
    // Only above the int64 range does an unsigned value saturate instead; 18446744073709551615
    // gives INT32_MAX.
    return saturate_to_i32(static_cast<double>(u));
  }
  if (value.is_number_float()) return saturate_to_i32(value.get<double>());
  return std::nullopt;
}

std::optional<OscValue> to_float(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return json_read::to_f32(value.get<double>());
}

std::optional<OscValue> to_string(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<OscValue> to_boolean(const Json& value) {
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

struct Conversion {
  const char* type;
  std::optional<OscValue> (*convert)(const Json&);
};

constexpr Conversion kConversions[] = {
    {"int", to_int}, {"float", to_float}, {"string", to_string}, {"boolean", to_boolean}};

}  // namespace

Result<std::vector<OscValue>> convert_osc_args(const std::vector<OscArg>& args) {
  std::vector<OscValue> values;
  for (const auto& arg : args) {
    const Conversion* conversion = nullptr;
    for (const auto& c : kConversions)
      if (arg.type == c.type) conversion = &c;
    if (conversion == nullptr) return make_error(fmt::format("Unsupported OSC argument type: {}", arg.type));
    if (auto value = conversion->convert(arg.value)) values.push_back(std::move(*value));
  }
  return values;
}

}  // namespace pelmoran::osc
