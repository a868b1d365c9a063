// AudioSettings: the live settings of one playback session. Every field is optional; how an
// absent field counts is decided where the filter reads it.
#pragma once

#include <memory>
#include <optional>

#include "audio/filter_settings.h"
#include "platform/sync/poisonable.h"

namespace pelmoran::audio {

struct AudioSettings {
  std::optional<float> volume;     // absent: 1.0
  std::optional<float> pan;        // -100 (left) .. 100 (right); absent: 0
  std::optional<bool> is_enabled;  // only false mutes
  std::optional<bool> eq_enabled;  // only true switches the equaliser on
  std::optional<EqConfig> eq;
  std::optional<bool> gate_enabled;  // only true switches the gate on
  std::optional<GateConfig> gate;
  std::optional<bool> comp_enabled;  // stored, never read
  bool operator==(const AudioSettings&) const = default;
};

// One session's settings, shared by the session map, the playback thread and the filter.
// Written under the write lock by "update_audio_settings"; the filter only tries to read.
using SharedAudioSettings = std::shared_ptr<sync::PoisonableRwLock<AudioSettings>>;

}  // namespace pelmoran::audio
