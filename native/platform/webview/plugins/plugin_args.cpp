#include "platform/webview/plugins/plugin_args.h"

#include <fmt/format.h>

#include <limits>

namespace pelmoran::webview {
namespace {

Error invalid(std::string_view key, std::string_view command, std::string_view reason) {
  return make_error(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

Result<const Json*> present(const Json& args, std::string_view key, std::string_view command) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && !it->is_null()) return &*it;
  }
  return invalid(key, command, fmt::format("command {} missing required key {}", command, key));
}

}  // namespace

Json arg_value(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? Json(nullptr) : *it;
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
  if (!(*value)->is_number_unsigned()) return invalid(key, command, "invalid type, expected an unsigned integer");
  return (*value)->get<std::uint64_t>();
}

Result<std::optional<std::string>> arg_optional_text(const Json& args, std::string_view key,
                                                     std::string_view command) {
  Json value = arg_value(args, key);
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return invalid(key, command, "invalid type, expected a string");
  return std::optional<std::string>(value.get<std::string>());
}

Result<std::optional<std::int32_t>> arg_optional_i32(const Json& args, std::string_view key,
                                                     std::string_view command) {
  Json value = arg_value(args, key);
  if (value.is_null()) return std::optional<std::int32_t>();
  if (!value.is_number_integer()) return invalid(key, command, "invalid type, expected an integer");
  // Range checked by hand: get<int32_t> would wrap silently.
  if (value.is_number_unsigned() ? value.get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()
                                 : (value.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
                                    value.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()))
    return invalid(key, command, "integer out of range");
  return std::optional<std::int32_t>(static_cast<std::int32_t>(value.get<std::int64_t>()));
}

}  // namespace pelmoran::webview
