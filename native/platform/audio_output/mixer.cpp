#include "platform/audio_output/mixer.h"

#include <algorithm>
#include <cmath>

namespace pelmoran::audio_output {
namespace {

std::int16_t to_stream_sample(float x) {
  return static_cast<std::int16_t>(std::lrint(std::clamp(x * 32768.0F, -32768.0F, 32767.0F)));
}

}  // namespace

Mixer::Mixer(unsigned channels, unsigned queued_frames, unsigned lead_in_frames)
    : channels_(channels), queued_frames_(queued_frames), lead_in_left_(lead_in_frames),
      mix_(std::size_t{kChunkFrames} * channels) {}

Mixer::~Mixer() {
  for (auto& slot : slots_) delete slot.source;
}

std::optional<Mixer::Voice> Mixer::reserve() {
  std::lock_guard lock(control_);
  collect_returned();
  for (std::size_t i = 0; i < kMaxVoices; ++i) {
    Slot& slot = slots_[i];
    if (slot.reserved || slot.playing) continue;
    slot.reserved = true;
    slot.cut.store(false);
    slot.finished.store(false);
    slot.ended = false;
    return static_cast<Voice>(i);
  }
  return std::nullopt;
}

void Mixer::start(Voice voice, std::unique_ptr<SourceAdapter> source) {
  std::lock_guard lock(control_);
  Slot& slot = slots_[voice];
  slot.source = source.release();
  slot.playing = true;
  started_.push(voice);  // cannot be full: a slot is in flight at most once
}

void Mixer::release(Voice voice) {
  std::lock_guard lock(control_);
  Slot& slot = slots_[voice];
  slot.reserved = false;
  if (slot.playing)
    slot.cut.store(true);  // freed once the audio thread gives it back
  else
    free_slot(slot);
  collect_returned();
}

bool Mixer::finished(Voice voice) const { return slots_[voice].finished.load(); }

void Mixer::collect_returned() {
  while (auto voice = returned_.pop()) {
    Slot& slot = slots_[*voice];
    slot.playing = false;
    free_slot(slot);
  }
}

void Mixer::free_slot(Slot& slot) {
  delete slot.source;
  slot.source = nullptr;
}

void Mixer::render(std::int16_t* out, unsigned frames) noexcept {
  while (auto voice = started_.pop()) active_[active_count_++] = *voice;
  for (unsigned done = 0; done < frames;) {
    const unsigned chunk = std::min(kChunkFrames, frames - done);
    std::fill_n(mix_.begin(), std::size_t{chunk} * channels_, 0.0F);
    const auto silent = static_cast<unsigned>(std::min<std::uint64_t>(lead_in_left_, chunk));
    lead_in_left_ -= silent;
    rendered_ += silent;
    mix_chunk(mix_.data() + std::size_t{silent} * channels_, chunk - silent);
    for (std::size_t i = 0; i < std::size_t{chunk} * channels_; ++i) out[i] = to_stream_sample(mix_[i]);
    out += std::size_t{chunk} * channels_;
    done += chunk;
  }
}

void Mixer::mix_chunk(float* mix, unsigned frames) noexcept {
  const std::uint64_t first = rendered_;
  rendered_ += frames;
  for (std::size_t i = 0; i < active_count_;) {
    Slot& slot = slots_[active_[i]];
    bool done = slot.cut.load();
    if (!done && !slot.ended) {
      const unsigned produced = slot.source->add_to(mix, frames);
      if (produced < frames) {
        slot.ended = true;
        slot.ended_at = first + produced;
      }
    }
    if (!done && slot.ended && slot.ended_at + queued_frames_ <= rendered_) {
      slot.finished.store(true);
      done = true;
    }
    if (done) {
      returned_.push(active_[i]);  // cannot be full: as many places as voices
      active_[i] = active_[--active_count_];
    } else {
      ++i;
    }
  }
}

}  // namespace pelmoran::audio_output
