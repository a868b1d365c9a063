/*
 * Reads one OscArg from either of two JSON forms, or a list of them from a JSON array, returning
 * failures with the json_read helpers' texts. The list reader calls the single reader for each
 * element and stops at the first failure.
 */
#include "osc/osc_arg.h"

#include "platform/core/json_read.h"
#include "platform/core/result_macros.h"

namespace pelmoran::osc {
namespace jr = json_read;

Result<OscArg> osc_arg_from_json(const Json& value) {
  if (value.is_array()) {
    // Too short and too long get different texts: a 3-element array reports "invalid length 3,
    // expected fewer elements in array" rather than the 2-element wording.
    if (value.size() < 2) return jr::invalid_length(value.size(), "struct OscArg with 2 elements");
    if (value.size() > 2) return jr::invalid_length(value.size(), "fewer elements in array");
    PELMORAN_TRY(auto type, jr::read_string(value[0]));
    return OscArg{std::move(type), value[1]};
  }
  if (!value.is_object()) return jr::invalid_type(value, "struct OscArg");
  OscArg arg;
  bool has_type = false;
  bool has_value = false;
  // Keys other than "type" and "value" are skipped, and a null value still counts as present.
  for (const auto& key : jr::sorted_keys(value)) {
    if (key == "type") {
      PELMORAN_TRY(arg.type, jr::read_string(value.at(key)));
      has_type = true;
    } else if (key == "value") {
      arg.value = value.at(key);
      has_value = true;
    }
  }
  // Type is checked first, so an object with neither field reports `type`.
  if (!has_type) return jr::missing_field("type");
  if (!has_value) return jr::missing_field("value");
  return arg;
}

Result<std::vector<OscArg>> osc_args_from_json(const Json& value) {
  if (!value.is_array()) return jr::invalid_type(value, "a sequence");
  std::vector<OscArg> args;
  args.reserve(value.size());
  for (const auto& element : value) {
    PELMORAN_TRY(auto arg, osc_arg_from_json(element));
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace pelmoran::osc
