/*
 * Reserves one mixer voice in create, starts at most one fitted source on it in append, reports
 * its end through the mixer's finished flag, and gives the voice back in the destructor.
 */
#include "platform/audio_output/player.h"

#include "platform/core/result_macros.h"

namespace pelmoran::audio_output {

Result<std::unique_ptr<Player>> Player::create(std::shared_ptr<DeviceOutput> output) {
  const auto voice = output->mixer().reserve();
  if (!voice) return make_error(kTooManySounds);
  return std::unique_ptr<Player>(new Player(std::move(output), *voice));
}

// Runs whether or not a source was appended, so the voice taken by create is always handed back.
Player::~Player() { output_->release(voice_); }

Result<void> Player::append(std::unique_ptr<SampleSource> source, std::chrono::steady_clock::time_point asked_at) {
  if (appended_) return make_error("the player already plays a source");
  PELMORAN_TRY(auto adapter, SourceAdapter::create(std::move(source), output_->channels(), output_->sample_rate()));
  output_->start(voice_, std::move(adapter), asked_at);
  appended_ = true;
  return {};
}

std::size_t Player::unfinished() const {
  if (!appended_ || output_->failed() || output_->mixer().finished(voice_)) return 0;
  return 1;
}

}  // namespace pelmoran::audio_output
