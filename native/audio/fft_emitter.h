// Hands spectrum frames from the audio output thread to one background thread of the process,
// which writes them as "fft_data" events and emits them. Each filter opens its own mailbox on the
// playback thread; `post` is called on the audio thread and never blocks or allocates (a full
// mailbox drops the frame); `close` may be called from any thread and lets the emitter thread
// forget the mailbox once it has delivered what was posted.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/core/app_handle.h"
#include "platform/core/json.h"
#include "platform/sync/spsc_queue.h"

namespace pelmoran::audio {

inline constexpr const char* kFftDataEvent = "fft_data";
inline constexpr std::size_t kSpectrumBands = 64;
using SpectrumBands = std::array<float, kSpectrumBands>;

// The "fft_data" payload.
struct FftData {
  std::string session_id;
  SpectrumBands bins{};
};
Json fft_data_to_json(const FftData& data);  // {"session_id": ..., "bins": [64 numbers]}

class SpectrumMailbox {
 public:
  SpectrumMailbox(AppHandlePtr app, std::string session_id)
      : app_(std::move(app)), session_id_(std::move(session_id)) {}

  bool post(const SpectrumBands& bands) noexcept;  // audio thread
  void close() noexcept;

  // Emitter thread: emits every posted frame; true when the mailbox is closed and empty.
  bool deliver();

 private:
  static constexpr std::size_t kSlots = 8;
  AppHandlePtr app_;
  std::string session_id_;
  sync::SpscQueue<SpectrumBands, kSlots> frames_;
  std::atomic<bool> closed_{false};
};

// Makes a mailbox and registers it with the emitter thread (started on first use). Blocks
// briefly on the registry; not for the audio thread.
std::shared_ptr<SpectrumMailbox> open_spectrum_mailbox(AppHandlePtr app, std::string session_id);

}  // namespace pelmoran::audio
