// A player on an output stream: plays appended sample sources one after another, each fitted to
// the stream's format (SourceAdapter), and reports how many are still unfinished. Releasing the
// player stops its sound at once (abort, not drain).
//
// Threads: create, append, unfinished and the destructor are for one control thread and may
// block briefly (the destructor waits for the audio callback to leave). Rendering happens on the
// stream's audio thread without locks or allocation: sources reach it through a wait-free queue,
// and finished ones travel back to be freed on the control thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/audio_output/output_stream.h"
#include "platform/audio_output/sample_source.h"
#include "platform/audio_output/source_adapter.h"
#include "platform/core/result.h"
#include "platform/sync/spsc_queue.h"

namespace pelmoran::audio_output {

class Player final : public StreamRenderer {
 public:
  static constexpr std::size_t kMaxSources = 64;
  // Silence rendered first after the stream starts: the server drops up to a few hundred frames
  // at the start of a stream (measured 0-320), and they must not be the first source's.
  static constexpr unsigned kLeadInFrames = 480;

  // Takes the stream for this player; fails when another player has it. The stream starts with
  // the first append, so no silence is queued ahead of the first source.
  static Result<std::unique_ptr<Player>> create(OutputStream& stream);
  ~Player() override;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Queues the source; it starts as soon as those before it have finished. Fails with the
  // backend's text when the stream cannot start.
  Result<void> append(std::unique_ptr<SampleSource> source);
  // Appended sources not yet finished. A source counts as finished once its last frame has been
  // rendered and the stream's buffer has played out after it, so releasing the player then does
  // not cut its tail. Also frees the finished ones.
  std::size_t unfinished();

  void render(std::int16_t* out, unsigned frames) noexcept override;

 private:
  explicit Player(OutputStream& stream) : stream_(stream) {}
  void collect_finished();

  OutputStream& stream_;
  sync::SpscQueue<SourceAdapter*, kMaxSources> incoming_;  // control -> audio
  sync::SpscQueue<SourceAdapter*, kMaxSources> finished_;  // audio -> control
  // Audio thread only: the source playing, frames rendered, and when each finished source's
  // last frame was rendered (in order), until its buffer has played out.
  SourceAdapter* playing_ = nullptr;
  std::uint64_t rendered_frames_ = 0;
  std::array<std::uint64_t, kMaxSources> finished_at_{};
  std::size_t finished_head_ = 0;
  std::size_t finished_tail_ = 0;
  std::atomic<std::size_t> unfinished_{0};
  std::size_t owned_ = 0;  // control thread: appended and not yet freed
  bool started_ = false;   // control thread
};

}  // namespace pelmoran::audio_output
