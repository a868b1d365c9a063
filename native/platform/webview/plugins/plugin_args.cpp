/*
 * Reads named fields from a call's JSON arguments and turns missing or mistyped ones into uniform
 * error texts naming the key and the command. The required readers go through present, which
 * treats a null value like an absent key, and then check the JSON type. The optional readers go
 * through arg_value, which maps absence to null, so both cases give nullopt.
 */
#include "platform/webview/plugins/plugin_args.h"

#include <fmt/format.h>

#include "platform/core/json_read.h"

namespace pelmoran::webview {
namespace {

// For example, key "url", command "open_url" and reason "invalid type, expected a string" give
// "invalid args `url` for command `open_url`: invalid type, expected a string".
Error invalid(std::string_view key, std::string_view command, std::string_view reason) {
  return make_error(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

Result<const Json*> present(const Json& args, std::string_view key, std::string_view command) {
  // The pointer refers into args and is valid only while args lives unchanged.
  if (const Json* value = json_read::find_field(args, key); value != nullptr && !value->is_null()) return value;
  return invalid(key, command, fmt::format("command {} missing required key {}", command, key));
}

}  // namespace

Json arg_value(const Json& args, std::string_view key) {
  const Json* value = json_read::find_field(args, key);
  return value != nullptr ? *value : Json(nullptr);
}

Result<std::string> arg_text(const Json& args, std::string_view key, std::string_view command) {
  auto value = present(args, key, command);
  if (!value.ok()) return std::move(value).take_error();
  if (!(*value)->is_string()) return invalid(key, command, "invalid type, expected a string");
  return (*value)->get<std::string>();
}

Result<bool> arg_bool(const Json& args, std::string_view key, std::string_view command) {
  auto value = present(args, key, command);
  if (!value.ok()) return std::move(value).take_error();
  if (!(*value)->is_boolean()) return invalid(key, command, "invalid type, expected a boolean");
  return (*value)->get<bool>();
}

Result<std::uint64_t> arg_u64(const Json& args, std::string_view key, std::string_view command) {
  auto value = present(args, key, command);
  if (!value.ok()) return std::move(value).take_error();
  // Only unsigned JSON integers pass. Values such as -1 or 1.5 are refused rather than converted.
  if (!(*value)->is_number_unsigned()) return invalid(key, command, "invalid type, expected an unsigned integer");
  return (*value)->get<std::uint64_t>();
}

Result<std::optional<std::string>> arg_optional_text(const Json& args, std::string_view key, std::string_view command) {
  Json value = arg_value(args, key);
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return invalid(key, command, "invalid type, expected a string");
  return std::optional<std::string>(value.get<std::string>());
}

Result<std::optional<std::int32_t>> arg_optional_i32(const Json& args, std::string_view key, std::string_view command) {
  Json value = arg_value(args, key);
  if (value.is_null()) return std::optional<std::int32_t>();
  if (!value.is_number_integer()) return invalid(key, command, "invalid type, expected an integer");
  // An integer outside the int32 range, such as 3000000000, is refused rather than wrapped.
  const auto fitted = json_read::fit_integer<std::int32_t>(value);
  if (!fitted) return invalid(key, command, "integer out of range");
  return std::optional<std::int32_t>(*fitted);
}

}  // namespace pelmoran::webview
