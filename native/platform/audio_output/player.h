// A player on an output stream: plays appended sample sources one after another, each fitted to
// the stream's format (SourceAdapter), and reports how many are still unfinished. Releasing the
// player stops its sound at once (abort, not drain).
//
// Threads: create, append, unfinished and the destructor are for one control thread and may
// block briefly (the destructor waits for the audio callback to leave). Rendering happens on the
// stream's audio thread without locks or allocation: sources reach it through a wait-free queue,
// and finished ones travel back to be freed on the control thread.
#pragma once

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

  // Starts the stream; fails with the backend's text.
  static Result<std::unique_ptr<Player>> create(OutputStream& stream);
  ~Player() override;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Queues the source; it starts as soon as those before it have finished.
  Result<void> append(std::unique_ptr<SampleSource> source);
  // Appended sources not yet finished. Also frees the finished ones.
  std::size_t unfinished();

  void render(std::int16_t* out, unsigned frames) noexcept override;

 private:
  explicit Player(OutputStream& stream) : stream_(stream) {}
  void collect_finished();

  OutputStream& stream_;
  sync::SpscQueue<SourceAdapter*, kMaxSources> incoming_;  // control -> audio
  sync::SpscQueue<SourceAdapter*, kMaxSources> finished_;  // audio -> control
  SourceAdapter* playing_ = nullptr;                         // audio thread only
  std::atomic<std::size_t> unfinished_{0};
  std::size_t owned_ = 0;  // control thread: appended and not yet freed
};

}  // namespace pelmoran::audio_output
