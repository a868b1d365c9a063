// A player: one voice on a device's warm output. It plays one appended sample source, fitted to
// the output's format (SourceAdapter), mixed with every other voice on that device. Releasing
// the player cuts its sound from the output's next callback on.
//
// Threads: one control thread per player; nothing here waits for the audio thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/audio_output/audio_host.h"
#include "platform/audio_output/sample_source.h"
#include "platform/core/result.h"

namespace pelmoran::audio_output {

class Player {
 public:
  static constexpr const char* kTooManySounds = "too many sounds playing";

  // Takes a voice of the output; fails with kTooManySounds when every voice is in use.
  static Result<std::unique_ptr<Player>> create(std::shared_ptr<DeviceOutput> output);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Starts the source: its first frame is heard the output's kStartLatency after `asked_at`
  // (the instant its start position was taken), or as soon after as it can be placed. One source
  // per player; fails when the source cannot be fitted to the output.
  Result<void> append(std::unique_ptr<SampleSource> source,
                      std::chrono::steady_clock::time_point asked_at = std::chrono::steady_clock::now());
  // 1 until the appended source has ended and its last frame has left the output's queue (so
  // releasing the player then does not cut its tail); 0 once it has, or when the output failed.
  std::size_t unfinished() const;

 private:
  Player(std::shared_ptr<DeviceOutput> output, Mixer::Voice voice) : output_(std::move(output)), voice_(voice) {}

  std::shared_ptr<DeviceOutput> output_;
  Mixer::Voice voice_;
  bool appended_ = false;
};

}  // namespace pelmoran::audio_output
