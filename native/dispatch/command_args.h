// Typed readers of one call's arguments by key. A failed read gives the refusal text, which names
// the key and the command and ends with the reader's reason. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/filter_settings.h"
#include "dispatch/command_call.h"
#include "osc/osc_arg.h"

namespace pelmoran::dispatch {

class CommandArgs {
 public:
  CommandArgs(const CommandPayload& payload, std::string_view command) : payload_(payload), command_(command) {}

  Result<std::string> text(std::string_view key) const;
  // Text the operating system receives as a name: a file path or a device id. A NUL byte would
  // cut it short there, so that another file or port than the one asked for would be used.
  Result<std::string> os_name(std::string_view key) const;
  Result<std::uint16_t> u16(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;
  Result<std::optional<double>> optional_f64(std::string_view key) const;
  Result<std::optional<float>> optional_f32(std::string_view key) const;
  Result<std::optional<bool>> optional_bool(std::string_view key) const;
  Result<std::optional<audio::EqConfig>> optional_eq() const;      // key "eq"
  Result<std::optional<audio::GateConfig>> optional_gate() const;  // key "gate"
  Result<std::vector<osc::OscArg>> osc_args(std::string_view key) const;

 private:
  template <class T, class Reader>
  Result<T> read_required(std::string_view key, Reader reader) const;
  template <class T, class Reader>
  Result<std::optional<T>> read_optional(std::string_view key, Reader reader) const;
  template <class T>
  Result<std::optional<T>> read_settings(std::string_view key, Result<std::optional<T>> (*reader)(const Json&)) const;
  Error refuse(std::string_view key, const std::string& reason) const;

  const CommandPayload& payload_;
  std::string_view command_;
};

}  // namespace pelmoran::dispatch
