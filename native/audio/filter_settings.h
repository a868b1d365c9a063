// Equaliser and noise-gate settings of one playback, as the page sends them in "eq" and "gate",
// and their readers (object or array forms, exact error texts). Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/json.h"
#include "platform/core/result.h"

namespace pelmoran::audio {

struct EqBand {
  float freq = 0;
  float gain = 0;
  std::optional<std::string> type;  // label only; the slot decides the kind of section
  std::optional<bool> enabled;
  bool operator==(const EqBand&) const = default;
};

struct EqConfig {
  std::optional<EqBand> lowcut;
  std::optional<EqBand> low;
  std::optional<EqBand> mid;
  std::optional<EqBand> high;
  std::optional<EqBand> highcut;
  bool operator==(const EqConfig&) const = default;
};

struct GateConfig {
  float threshold = 0;  // dBFS
  float attack = 0;     // ms
  float hold = 0;       // ms
  float release = 0;    // ms
  bool operator==(const GateConfig&) const = default;
};

// Key matchers: exact, case-sensitive; nullopt means the key is ignored. The index is the
// field's position in declaration order.
std::optional<int> eq_config_field_key(std::string_view key);
std::optional<int> eq_band_field_key(std::string_view key);
std::optional<int> gate_config_field_key(std::string_view key);

Result<GateConfig> gate_config_from_json_object(const Json& value);
Result<GateConfig> gate_config_from_json_array(const Json& value);
Result<EqConfig> eq_config_from_json_object(const Json& value);
Result<EqConfig> eq_config_from_json_array(const Json& value);
Result<EqBand> eq_band_from_json_object(const Json& value);
Result<EqBand> eq_band_from_json_array(const Json& value);
Result<std::optional<EqBand>> optional_eq_band_from_json(const Json& value);

// The argument readers: `args` is the call's argument object (or anything else, which counts as
// holding no keys). Absent or null gives none.
Result<std::optional<EqConfig>> eq_config_from_args(const Json& args);
Result<std::optional<GateConfig>> gate_config_from_args(const Json& args);

}  // namespace pelmoran::audio
