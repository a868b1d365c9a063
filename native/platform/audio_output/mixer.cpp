/*
 * Mixes up to kMaxVoices sources into interleaved 16-bit frames for one stream, keeping the float
 * mix of the last kHistoryFrames frames in a ring. Control threads reserve a voice, start it with
 * a source whose first kHeadFrames are read ahead, and release it. The audio thread picks up
 * starts from the started_ bit words and cuts from each slot's cut flag, and hands voices back
 * through returned_, which control threads drain under control_. Each voice keeps its own share of
 * the ring, so rewrite can subtract a cut voice from frames already queued, add a new one where it
 * should be heard, and emit those frames again.
 */
#include "platform/audio_output/mixer.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace pelmoran::audio_output {
namespace {

std::int16_t to_stream_sample(float x) {
  return static_cast<std::int16_t>(std::lrint(std::clamp(x * 32768.0F, -32768.0F, 32767.0F)));
}

}  // namespace

Mixer::Mixer(unsigned channels, unsigned queued_frames, unsigned lead_in_frames)
    : channels_(channels),
      queued_frames_(queued_frames),
      lead_in_frames_(lead_in_frames),
      history_(std::size_t{kHistoryFrames} * channels) {}

Mixer::~Mixer() {
  // Slots own their sources as raw pointers, including ones still playing or not yet collected.
  for (auto& slot : slots_) delete slot.source;
}

std::optional<Mixer::Voice> Mixer::reserve() {
  // A free slot keeps the share its earlier voice had. Only when none is left is a share made,
  // outside the lock: zeroing one, and destroying the sources given back, take long enough to
  // hold up a burst of starts.
  std::vector<float> fresh;
  // A slot found on one pass may be taken by the time the fresh share exists, so the search
  // repeats with the share in hand.
  for (;;) {
    Freed freed;
    {
      std::lock_guard lock(control_);
      collect_returned(freed);
      std::optional<std::size_t> unshared;
      for (std::size_t i = 0; i < kMaxVoices; ++i) {
        Slot& slot = slots_[i];
        if (slot.reserved || slot.playing) continue;
        if (slot.share.empty()) {
          if (!unshared) unshared = i;
          if (fresh.empty()) continue;
          slot.share.swap(fresh);
        }
        slot.reserved = true;
        slot.cut.store(false);
        slot.finished.store(false);
        slot.ended = false;
        return static_cast<Voice>(i);
      }
      // No slot is free: every voice is reserved or still playing.
      if (!unshared) return std::nullopt;
    }
    // Room for the voice's part of the history ring, followed by its read-ahead head.
    fresh.resize(std::size_t{kHistoryFrames + kHeadFrames} * channels_);
  }
}

void Mixer::start(Voice voice, std::unique_ptr<SourceAdapter> source, Clock::time_point heard_at) {
  Slot& slot = slots_[voice];  // reserved by the caller: nobody else touches it until it is queued
  // Reads ahead into the space after the history part, so the audio thread's first frames need no
  // source call; fewer than kHeadFrames means the source ended.
  slot.head_frames = source->write_to(slot.share.data() + std::size_t{kHistoryFrames} * channels_, kHeadFrames);
  slot.head_read = 0;
  // From here the slot owns the source, until free_slot moves it to a Freed list.
  slot.source = source.release();
  slot.start_heard_at.store(heard_at.time_since_epoch().count(), std::memory_order_relaxed);
  slot.playing = true;
  // Publishes the slot to the audio thread, which takes it with acquire.
  started_[voice / kWordBits].fetch_or(std::uint64_t{1} << (voice % kWordBits), std::memory_order_release);
}

void Mixer::release(Voice voice, Clock::time_point heard_at) {
  Freed freed;  // destroyed once the lock is released
  std::lock_guard lock(control_);
  Slot& slot = slots_[voice];
  slot.reserved = false;
  slot.cut_heard_at.store(heard_at.time_since_epoch().count(), std::memory_order_relaxed);
  // A voice the audio thread still holds cannot be freed here; one never started, or already given
  // back, is freed at once.
  if (slot.playing)
    slot.cut.store(true);  // freed once the audio thread gives it back
  else
    free_slot(slot, freed);
  collect_returned(freed);
}

bool Mixer::finished(Voice voice) const { return slots_[voice].finished.load(); }

void Mixer::collect_returned(Freed& freed) {
  while (auto voice = returned_.pop()) {
    Slot& slot = slots_[*voice];
    slot.playing = false;
    free_slot(slot, freed);
  }
}

void Mixer::free_slot(Slot& slot, Freed& freed) {
  if (slot.source != nullptr) freed.emplace_back(slot.source);
  slot.source = nullptr;
}

// True when a rewrite is due: a start not yet placed, or an active voice that was cut.
bool Mixer::has_changes() const noexcept {
  for (const auto& word : started_)
    if (word.load(std::memory_order_relaxed) != 0) return true;
  for (std::size_t i = 0; i < active_count_; ++i)
    if (slots_[active_[i]].cut.load()) return true;
  return false;
}

void Mixer::render(std::int16_t* out, unsigned frames) noexcept {
  for (unsigned done = 0; done < frames;) {
    // In one piece of the history ring.
    const auto chunk = static_cast<unsigned>(
        std::min<std::uint64_t>({kChunkFrames, frames - done, kHistoryFrames - rendered_ % kHistoryFrames}));
    // Example: with a 4096-frame ring and rendered_ at 4000, the chunk is at most 96 frames, so
    // this pointer covers it without wrapping.
    float* mix = history_at(rendered_);
    std::fill_n(mix, std::size_t{chunk} * channels_, 0.0F);
    mix_voices(0, rendered_, mix, chunk);
    // The int16 output is taken from the ring after mixing, so a later rewrite works from the same
    // floats.
    mix_out(rendered_, chunk, out);
    rendered_ += chunk;
    out += std::size_t{chunk} * channels_;
    done += chunk;
  }
}

unsigned Mixer::rewrite(std::uint64_t from, const FrameClock* clock, std::int16_t* out, unsigned max_frames) noexcept {
  // Only frames that were rendered, are still in the ring and fit in `out` can be done again.
  const std::uint64_t kept = std::min<std::uint64_t>({rendered_, kHistoryFrames, max_frames});
  // Never before the lead-in, which stays silent, nor before the oldest frame that can be redone.
  // Example: rendered_ 5000, kept 1000, lead-in 480 and from 3000 give 4000.
  from = std::max({from, rendered_ - kept, lead_in_frames_});
  // Without a clock every change lands at `from`; with one, it lands at the frame that plays at
  // the asked time, but never earlier.
  const auto frame_of = [from, clock](const std::atomic<Clock::rep>& heard_at) {
    if (clock == nullptr) return from;
    return std::max(from,
                    clock->frame_at(Clock::time_point(Clock::duration(heard_at.load(std::memory_order_relaxed)))));
  };
  std::uint64_t first_changed = rendered_;
  for (std::size_t i = 0; i < active_count_;) {
    Slot& slot = slots_[active_[i]];
    if (!slot.cut.load()) {
      ++i;
      continue;
    }
    first_changed = std::min(first_changed, take_out(slot, frame_of(slot.cut_heard_at)));
    // give_back moves the last active voice into index i, so i is not advanced.
    give_back(i);
  }
  const std::size_t first_new = active_count_;
  for (std::size_t word = 0; word < started_.size(); ++word) {
    for (std::uint64_t bits = started_[word].exchange(0, std::memory_order_acquire); bits != 0; bits &= bits - 1) {
      const auto voice = static_cast<Voice>(word * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)));
      Slot& slot = slots_[voice];
      if (slot.cut.load()) {  // released before it was placed: it never sounds
        returned_.push(voice);
        continue;
      }
      // Nothing of the voice is in the ring yet, so its mixed range starts empty at its start
      // frame.
      slot.start_at = slot.mixed_from = slot.mixed_until = frame_of(slot.start_heard_at);
      first_changed = std::min(first_changed, slot.start_at);
      active_[active_count_++] = voice;
    }
  }
  // Nothing before rendered_ changed; a voice placed at or after rendered_ is mixed by the next
  // render.
  if (first_changed >= rendered_) return 0;
  for (std::uint64_t frame = first_changed; frame < rendered_;) {
    const auto chunk = static_cast<unsigned>(
        std::min<std::uint64_t>({kChunkFrames, rendered_ - frame, kHistoryFrames - frame % kHistoryFrames}));
    // Only the newly placed voices are added: the others are already in the ring, and cut ones
    // were subtracted.
    mix_voices(first_new, frame, history_at(frame), chunk);
    mix_out(frame, chunk, out + (frame - first_changed) * channels_);
    frame += chunk;
  }
  return static_cast<unsigned>(rendered_ - first_changed);
}

std::uint64_t Mixer::take_out(Slot& slot, std::uint64_t from) noexcept {
  // Only frames this voice actually added, from the cut on and no later than what was rendered.
  const std::uint64_t begin = std::max(from, slot.mixed_from);
  const std::uint64_t end = std::min(slot.mixed_until, rendered_);
  for (std::uint64_t frame = begin; frame < end; ++frame) {
    float* mix = history_at(frame);
    const float* share = slot.share.data() + (frame % kHistoryFrames) * channels_;
    for (unsigned c = 0; c < channels_; ++c) mix[c] -= share[c];
  }
  // rendered_ signals that nothing was subtracted, so this voice alone does not force a rewrite.
  return begin < end ? begin : rendered_;
}

unsigned Mixer::produce(Slot& slot, float* out, unsigned frames) noexcept {
  const unsigned from_head = std::min(frames, slot.head_frames - slot.head_read);
  const float* head = slot.share.data() + (std::size_t{kHistoryFrames} + slot.head_read) * channels_;
  std::copy_n(head, std::size_t{from_head} * channels_, out);
  slot.head_read += from_head;
  // A head shorter than kHeadFrames means the source ended inside it, so the source is not asked
  // again.
  if (from_head == frames || slot.head_frames < kHeadFrames) return from_head;  // or the source ended in it
  return from_head + slot.source->write_to(out + std::size_t{from_head} * channels_, frames - from_head);
}

void Mixer::give_back(std::size_t active_index) noexcept {
  returned_.push(active_[active_index]);  // cannot be full: as many places as voices
  active_[active_index] = active_[--active_count_];
}

void Mixer::mix_out(std::uint64_t first_frame, unsigned frames, std::int16_t* out) noexcept {
  const float* mix = history_at(first_frame);
  for (std::size_t i = 0; i < std::size_t{frames} * channels_; ++i) out[i] = to_stream_sample(mix[i]);
}

void Mixer::mix_voices(std::size_t first_voice, std::uint64_t first, float* mix, unsigned frames) noexcept {
  // What has left for the stream once these frames are rendered.
  const std::uint64_t sent = std::max(rendered_, first + frames);
  for (std::size_t i = first_voice; i < active_count_;) {
    Slot& slot = slots_[active_[i]];
    if (slot.cut.load()) {  // silent, and kept until a rewrite takes it out of the queued frames
      ++i;
      continue;
    }
    if (!slot.ended && first + frames > slot.start_at) {
      // The voice's frames go to its share of the history, then into the mix, from its start on.
      const auto skip = static_cast<unsigned>(first < slot.start_at ? slot.start_at - first : 0);
      // Example: first 100, 64 frames and start_at 130 give skip 30, so the voice writes 34 frames
      // from frame 130.
      const std::uint64_t at = first + skip;
      float* share = slot.share.data() + (at % kHistoryFrames) * channels_;
      const unsigned wanted = frames - skip;
      const unsigned produced = produce(slot, share, wanted);
      float* into = mix + std::size_t{skip} * channels_;
      // The share is written before it is mixed, so take_out can later subtract exactly these
      // samples.
      for (std::size_t k = 0; k < std::size_t{produced} * channels_; ++k) into[k] += share[k];
      slot.mixed_until = at + produced;
      // A short write is the end of the source.
      if (produced < wanted) {
        slot.ended = true;
        slot.ended_at = at + produced;
      }
    }
    // Given back once a whole queue length has been sent past its end; e.g. a voice ending at
    // frame 1000 with a 960-frame queue finishes when 1960 frames are sent.
    if (slot.ended && slot.ended_at + queued_frames_ <= sent) {
      slot.finished.store(true);
      give_back(i);
    } else {
      ++i;
    }
  }
}

}  // namespace pelmoran::audio_output
