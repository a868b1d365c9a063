/*
 * Reads typed values out of one call's payload by key. Each public reader picks a value reader and
 * hands it to read_required, read_optional or read_settings. Those first require the payload to be
 * a JSON object, run the reader and route any failure through refuse, so that the text names the
 * key and the command. A required key fails when it is absent, while an optional one gives an
 * empty optional when it is absent or null.
 */
#include "dispatch/command_args.h"

#include <fmt/format.h>

#include "platform/core/json_read.h"

namespace pelmoran::dispatch {
namespace jr = json_read;
namespace {

// The reason given for every key when the payload holds the raw-bytes alternative instead of JSON.
constexpr std::string_view kRawPayload = "the arguments are raw bytes, not a JSON object";

Result<std::vector<std::uint8_t>> read_bytes(const Json& value) {
  // Each element must pass read_u8; the first bad element's error ends the read, so no partial
  // vector is returned.
  if (!value.is_array()) return jr::invalid_type(value, "a sequence");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& element : value) {
    auto byte = jr::read_u8(element);
    if (!byte.ok()) return std::move(byte).take_error();
    bytes.push_back(*byte);
  }
  return bytes;
}

Result<std::string> read_os_name(const Json& value) {
  auto text = jr::read_string(value);
  // Only a successful read is checked for NUL; a read error passes through unchanged and is
  // wrapped later by refuse.
  if (text.ok() && text->find('\0') != std::string::npos) return make_error("contains a NUL byte");
  return text;
}

}  // namespace

Error CommandArgs::refuse(std::string_view key, const std::string& reason) const {
  // For example: invalid argument `port` for command `send_osc_message`, followed by the reader's
  // reason.
  return make_error(fmt::format("invalid argument `{}` for command `{}`: {}", key, command_, reason));
}

template <class T, class Reader>
Result<T> CommandArgs::read_required(std::string_view key, Reader reader) const {
  const Json* object = std::get_if<Json>(&payload_);
  if (object == nullptr) return refuse(key, std::string(kRawPayload));
  const Json* value = jr::find_field(*object, key);
  // The missing-field text of json_read is reused, so an absent key reads like its other messages.
  if (value == nullptr) return refuse(key, jr::missing_field(key).text);
  Result<T> read = reader(*value);
  if (!read.ok()) return refuse(key, read.error());
  return read;
}

template <class T, class Reader>
Result<std::optional<T>> CommandArgs::read_optional(std::string_view key, Reader reader) const {
  const Json* object = std::get_if<Json>(&payload_);
  if (object == nullptr) return refuse(key, std::string(kRawPayload));
  const Json* value = jr::find_field(*object, key);
  // Null counts as absent, so the page may either send null or leave the key out.
  if (value == nullptr || value->is_null()) return std::optional<T>{};
  Result<T> read = reader(*value);
  if (!read.ok()) return refuse(key, read.error());
  // The value is moved out of the read result into the optional instead of being copied.
  return std::optional<T>(std::move(read).value());
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  return read_required<std::string>(key, jr::read_string);
}
Result<std::string> CommandArgs::os_name(std::string_view key) const {
  return read_required<std::string>(key, read_os_name);
}
Result<std::uint16_t> CommandArgs::u16(std::string_view key) const {
  return read_required<std::uint16_t>(key, jr::read_u16);
}
Result<std::uint32_t> CommandArgs::u32(std::string_view key) const {
  return read_required<std::uint32_t>(key, jr::read_u32);
}
Result<std::vector<std::uint8_t>> CommandArgs::bytes(std::string_view key) const {
  return read_required<std::vector<std::uint8_t>>(key, read_bytes);
}
Result<std::optional<double>> CommandArgs::optional_f64(std::string_view key) const {
  return read_optional<double>(key, jr::read_f64);
}
Result<std::optional<float>> CommandArgs::optional_f32(std::string_view key) const {
  return read_optional<float>(key, jr::read_f32);
}
Result<std::optional<bool>> CommandArgs::optional_bool(std::string_view key) const {
  return read_optional<bool>(key, jr::read_bool);
}
// "eq" and "gate" go through the settings' own argument readers, which treat absent and null alike.
template <class T>
Result<std::optional<T>> CommandArgs::read_settings(std::string_view key,
                                                    Result<std::optional<T>> (*reader)(const Json&)) const {
  const Json* object = std::get_if<Json>(&payload_);
  if (object == nullptr) return refuse(key, std::string(kRawPayload));
  // The settings reader gets the whole object, not the value under the key; here the key only
  // names the argument in a refusal.
  auto read = reader(*object);
  if (!read.ok()) return refuse(key, read.error());
  return read;
}

Result<std::optional<audio::EqConfig>> CommandArgs::optional_eq() const {
  return read_settings<audio::EqConfig>("eq", audio::eq_config_from_args);
}
Result<std::optional<audio::GateConfig>> CommandArgs::optional_gate() const {
  return read_settings<audio::GateConfig>("gate", audio::gate_config_from_args);
}
Result<std::vector<osc::OscArg>> CommandArgs::osc_args(std::string_view key) const {
  return read_required<std::vector<osc::OscArg>>(key, osc::osc_args_from_json);
}

}  // namespace pelmoran::dispatch
