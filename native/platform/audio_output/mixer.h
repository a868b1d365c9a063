// The mixer of one device's warm output: up to kMaxVoices voices, each playing one source fitted
// to the stream (SourceAdapter), summed in float and clamped to 16 bits at the output.
//
// Threads: reserve, start, release and finished are for control threads (any number; reserve
// and release serialise on a mutex the audio thread never takes) and do not wait for the audio
// thread. start takes no lock: a voice is heard a fixed time after its start was asked for, and
// a lock held by a preempted thread made starts in a burst wait for milliseconds. render,
// has_changes and rewrite run on the stream's audio thread without lock, wait or allocation:
// started voices reach it through one atomic bit each and come back through a bounded lock-free
// queue, to be freed on a control thread. The mixer keeps the sum of the frames it rendered
// last (kHistoryFrames) and each voice's share of them, so the stream can have voices started or
// cut inside the frames it has queued already (rewrite). A started voice's first kHeadFrames are
// rendered by the caller of start, so that placing a burst of voices inside the queue costs the
// audio thread additions, not each voice's filtering of a whole queue one after the other.
//
// What a rewrite keeps true (mixer_test checks each):
// - A voice enters the mix only at the frame a rewrite placed it at (`start_at`: the frame its
//   start instant is heard at, never before the rewrite's `from`); render never takes a started
//   voice up and never lets a cut one go. A cut voice is silent in every render after its
//   release, and only a rewrite takes its frames out and gives it back.
// - A voice's share holds its own frames exactly for [mixed_from, mixed_until); a new voice
//   starts with that range empty, so nothing of a slot's earlier voice is ever read.
// - A cut takes out only [max(cut, mixed_from), min(mixed_until, rendered)), where `cut` is the
//   frame its instant is heard at (at the earliest `from`): never a frame before the voice's
//   first mixed one, never one that another voice wrote into the slot.
// - A rewrite sends again only the frames from the first one it changed.
// - A rewrite reaches neither into the lead-in nor further back than it keeps (kHistoryFrames,
//   and the stream's `max_frames`).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/audio_output/output_stream.h"
#include "platform/audio_output/source_adapter.h"
#include "platform/sync/spsc_queue.h"

namespace pelmoran::audio_output {

class Mixer final : public StreamRenderer {
 public:
  static constexpr std::size_t kMaxVoices = 256;
  using Voice = std::uint16_t;
  static constexpr unsigned kHeadFrames = OutputStream::kQueuedFrames;  // what a rewrite mixes in, mostly
  using Clock = std::chrono::steady_clock;

  // `queued_frames`: what the stream holds ahead of the device, so that a voice counts as
  // finished only once its tail was heard. `lead_in_frames`: silence first, because the server
  // drops a few hundred frames at the start of a new stream (measured 0-320).
  Mixer(unsigned channels, unsigned queued_frames, unsigned lead_in_frames);
  ~Mixer() override;  // only once the stream no longer calls render
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  unsigned channels() const { return channels_; }

  // A free voice, or none when kMaxVoices are in use.
  std::optional<Voice> reserve();
  // Renders the source's first kHeadFrames on the calling thread, then hands it to the audio
  // thread; the next rewrite places its first frame where `heard_at` is heard (or as soon after
  // as it can; the default: as soon as it can).
  void start(Voice voice, std::unique_ptr<SourceAdapter> source, Clock::time_point heard_at = {});
  // Silences the voice from the next callback on and gives it back once a rewrite has taken it
  // out of the rendered frames from where `heard_at` is heard on. The voice must not be used
  // afterwards.
  void release(Voice voice, Clock::time_point heard_at = {});
  // The voice's source has ended and its last frame has left the stream's queue.
  bool finished(Voice voice) const;

  void render(std::int16_t* out, unsigned frames) noexcept override;
  std::uint64_t rendered() const noexcept override { return rendered_; }
  bool has_changes() const noexcept override;
  unsigned rewrite(std::uint64_t from, const FrameClock* clock, std::int16_t* out,
                   unsigned max_frames) noexcept override;

 private:
  static constexpr unsigned kChunkFrames = 512;  // mixed per pass; a larger callback takes several
  static constexpr unsigned kHistoryFrames = 2 * OutputStream::kQueuedFrames;  // a power of two

  struct Slot {
    SourceAdapter* source = nullptr;  // owned; handed to the audio thread by start
    std::atomic<bool> cut{false};     // control -> audio
    // When its start and its cut are to be heard, as Clock ticks: control -> audio, written
    // before the voice is queued and before `cut` is set.
    std::atomic<Clock::rep> start_heard_at{0};
    std::atomic<Clock::rep> cut_heard_at{0};
    std::atomic<bool> finished{false};  // audio -> control
    std::uint64_t ended_at = 0;         // audio thread: frame after the source's last one
    bool ended = false;                 // audio thread
    // Its share of the history, frame f at (f % kHistoryFrames) * channels, then its head (what
    // start rendered ahead): made by reserve, written by start, then the audio thread's.
    std::vector<float> share;
    unsigned head_frames = 0;       // start: how much of the head holds frames
    unsigned head_read = 0;         // audio thread: how much of the head went to the mix
    std::uint64_t start_at = 0;     // audio thread: the frame it was placed at
    std::uint64_t mixed_from = 0;   // audio thread: its first frame in the mix
    std::uint64_t mixed_until = 0;  // audio thread: frame after the last one it added
    bool reserved = false;          // control, under control_: owned by a caller
    // Handed over and not yet given back: set by start (the owner's, while reserved), cleared
    // under control_ once the audio thread gave the voice back.
    bool playing = false;
  };

  using Freed = std::vector<std::unique_ptr<SourceAdapter>>;  // destroyed after control_ is released
  void collect_returned(Freed& freed);                        // control, under control_
  void free_slot(Slot& slot, Freed& freed);
  // Audio thread: the voice leaves the active list and goes back to the control side.
  void give_back(std::size_t active_index) noexcept;
  // Audio thread: subtracts the cut voice's share from the frames from `from` on where it was
  // mixed; the first frame it changed, or rendered() when there were none.
  std::uint64_t take_out(Slot& slot, std::uint64_t from) noexcept;
  // Audio thread: the voice's next frames, from its head while it lasts; fewer once it ended.
  unsigned produce(Slot& slot, float* out, unsigned frames) noexcept;
  // Adds the active voices from `first_voice` on, for the frames from `first_frame` on.
  void mix_voices(std::size_t first_voice, std::uint64_t first_frame, float* mix, unsigned frames) noexcept;
  void mix_out(std::uint64_t first_frame, unsigned frames, std::int16_t* out) noexcept;
  float* history_at(std::uint64_t frame) noexcept { return history_.data() + (frame % kHistoryFrames) * channels_; }

  const unsigned channels_;
  const unsigned queued_frames_;
  std::mutex control_;
  std::array<Slot, kMaxVoices> slots_;
  // control -> audio: bit v % 64 of word v / 64 is set once voice v is started, until a rewrite takes it.
  static constexpr std::size_t kWordBits = 64;
  std::array<std::atomic<std::uint64_t>, kMaxVoices / kWordBits> started_{};
  sync::SpscQueue<Voice, kMaxVoices> returned_;  // audio -> control
  // Audio thread only.
  std::array<Voice, kMaxVoices> active_{};
  std::size_t active_count_ = 0;
  std::uint64_t rendered_ = 0;
  const std::uint64_t lead_in_frames_;
  std::vector<float> history_;  // the sum of frame f at history_at(f), for the last kHistoryFrames
};

}  // namespace pelmoran::audio_output
