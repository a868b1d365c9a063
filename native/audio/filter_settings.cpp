/*
 * Reads equaliser and noise-gate settings from JSON in either object or array form, reporting
 * failures through the json_read error helpers. Each record type pairs a table of field names with
 * a reader that assigns one field by its declaration index. read_object and read_array drive those
 * readers, and each object entry point hands arrays on to the array form. EqConfig nests: each of
 * its five slots goes through optional_eq_band_from_json, where null leaves the slot empty. The
 * argument readers look up "eq" or "gate" in the call's arguments.
 */
#include "audio/filter_settings.h"

#include <array>
#include <functional>

#include "platform/core/json_read.h"
#include "platform/core/result_macros.h"

namespace pelmoran::audio {
namespace jr = json_read;
namespace {

// A linear search that returns the position of the first equal name, which is the field index the
// readers switch on.
template <std::size_t N>
std::optional<int> match_key(std::string_view key, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == key) return static_cast<int>(i);
  return std::nullopt;
}

constexpr std::array<std::string_view, 5> kEqConfigFields{"lowcut", "low", "mid", "high", "highcut"};
constexpr std::array<std::string_view, 4> kEqBandFields{"freq", "gain", "type", "enabled"};
constexpr std::array<std::string_view, 4> kGateFields{"threshold", "attack", "hold", "release"};

// Reads one field (by declaration index) of a record from a JSON value.
template <class Record>
using FieldReader = std::function<Result<void>(Record&, int, const Json&)>;

// The shared object rule: keys in ascending order, ignored keys skipped, then the first unseen
// required field (in declaration order) is reported.
template <class Record, std::size_t N>
Result<Record> read_object(const Json& object, const std::array<std::string_view, N>& names,
                           const std::array<bool, N>& required, const FieldReader<Record>& read_field) {
  Record record{};
  std::array<bool, N> seen{};
  // Keys are visited in sorted order, so when several fields are bad, the error reported is for
  // the alphabetically first. Unknown keys are skipped, and a field seen twice is reported as a
  // duplicate before its value is read.
  for (const auto& key : jr::sorted_keys(object)) {
    auto field = match_key(key, names);
    if (!field) continue;
    if (seen[*field]) return jr::duplicate_field(key);
    auto read = read_field(record, *field, object.at(key));
    // The first failing field stops the read, and the partly filled record is dropped.
    if (!read.ok()) return std::move(read).take_error();
    seen[*field] = true;
  }
  // Required fields are checked only after every present key has been read, so a bad value is
  // reported ahead of a missing field.
  for (std::size_t i = 0; i < N; ++i)
    if (required[i] && !seen[i]) return jr::missing_field(names[i]);
  return record;
}

template <class Record, std::size_t N>
Result<Record> read_array(const Json& array, std::string_view expectation, const FieldReader<Record>& read_field) {
  Record record{};
  for (std::size_t i = 0; i < N; ++i) {
    // A short array fails at the first absent index: a 3-element gate array reads three floats,
    // then reports length 3 against the expectation text.
    if (i >= array.size()) return jr::invalid_length(i, expectation);
    auto read = read_field(record, static_cast<int>(i), array[i]);
    if (!read.ok()) return std::move(read).take_error();
  }
  // Extra elements are noticed only after all N were read, so an error inside the first N elements
  // takes precedence.
  if (array.size() > N) return jr::invalid_length(array.size(), "fewer elements in array");
  return record;
}

template <class T>
Result<void> assign(T& target, Result<T> read) {
  // On error the target keeps its previous value.
  if (!read.ok()) return std::move(read).take_error();
  target = std::move(read).value();
  return {};
}

Result<void> read_gate_field(GateConfig& gate, int field, const Json& value) {
  // The field index is 0 to 3 here, because both match_key over kGateFields and read_array's loop
  // stay below 4.
  float* fields[] = {&gate.threshold, &gate.attack, &gate.hold, &gate.release};
  return assign(*fields[field], jr::read_f32(value));
}

Result<void> read_band_field(EqBand& band, int field, const Json& value) {
  switch (field) {
    case 0:
      return assign(band.freq, jr::read_f32(value));
    case 1:
      return assign(band.gain, jr::read_f32(value));
    case 2:
      return assign(band.type, jr::read_optional_string(value));
    // Index 3 is enabled.
    default:
      return assign(band.enabled, jr::read_optional_bool(value));
  }
}

Result<void> read_eq_field(EqConfig& eq, int field, const Json& value) {
  // This order matches kEqConfigFields, so an index from match_key selects the slot with the same
  // name.
  std::optional<EqBand>* slots[] = {&eq.lowcut, &eq.low, &eq.mid, &eq.high, &eq.highcut};
  return assign(*slots[field], optional_eq_band_from_json(value));
}

const Json* find_key(const Json& args, std::string_view key) {
  // A non-object argument value counts as holding no keys.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

template <class Record>
Result<std::optional<Record>> optional_arg(const Json& args, std::string_view key,
                                           Result<Record> (*reader)(const Json&)) {
  const Json* value = find_key(args, key);
  // An absent key and an explicit null both give no settings; any other value must parse fully, or
  // its error is returned.
  if (value == nullptr || value->is_null()) return std::optional<Record>{};
  PELMORAN_TRY(auto record, reader(*value));
  return std::optional<Record>(std::move(record));
}

}  // namespace

std::optional<int> eq_config_field_key(std::string_view key) { return match_key(key, kEqConfigFields); }
std::optional<int> eq_band_field_key(std::string_view key) { return match_key(key, kEqBandFields); }
std::optional<int> gate_config_field_key(std::string_view key) { return match_key(key, kGateFields); }

Result<GateConfig> gate_config_from_json_array(const Json& value) {
  return read_array<GateConfig, 4>(value, "struct GateConfig with 4 elements", read_gate_field);
}

Result<GateConfig> gate_config_from_json_object(const Json& value) {
  if (value.is_array()) return gate_config_from_json_array(value);
  if (!value.is_object()) return jr::invalid_type(value, "struct GateConfig");
  // All four gate fields are required.
  return read_object<GateConfig, 4>(value, kGateFields, {true, true, true, true}, read_gate_field);
}

Result<EqBand> eq_band_from_json_array(const Json& value) {
  return read_array<EqBand, 4>(value, "struct EqBand with 4 elements", read_band_field);
}

Result<EqBand> eq_band_from_json_object(const Json& value) {
  if (value.is_array()) return eq_band_from_json_array(value);
  if (!value.is_object()) return jr::invalid_type(value, "struct EqBand");
  // freq and gain are required; type and enabled may be left out.
  return read_object<EqBand, 4>(value, kEqBandFields, {true, true, false, false}, read_band_field);
}

Result<std::optional<EqBand>> optional_eq_band_from_json(const Json& value) {
  if (value.is_null()) return std::optional<EqBand>{};
  PELMORAN_TRY(auto band, eq_band_from_json_object(value));
  return std::optional<EqBand>(std::move(band));
}

Result<EqConfig> eq_config_from_json_array(const Json& value) {
  return read_array<EqConfig, 5>(value, "struct EqConfig with 5 elements", read_eq_field);
}

Result<EqConfig> eq_config_from_json_object(const Json& value) {
  if (value.is_array()) return eq_config_from_json_array(value);
  if (!value.is_object()) return jr::invalid_type(value, "struct EqConfig");
  // No slot is required, so {} gives an EqConfig whose five bands are all empty.
  return read_object<EqConfig, 5>(value, kEqConfigFields, {false, false, false, false, false}, read_eq_field);
}

Result<std::optional<EqConfig>> eq_config_from_args(const Json& args) {
  return optional_arg<EqConfig>(args, "eq", eq_config_from_json_object);
}

Result<std::optional<GateConfig>> gate_config_from_args(const Json& args) {
  return optional_arg<GateConfig>(args, "gate", gate_config_from_json_object);
}

}  // namespace pelmoran::audio
