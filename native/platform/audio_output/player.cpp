#include "platform/audio_output/player.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/core/result_macros.h"

namespace pelmoran::audio_output {
namespace {

std::int16_t to_stream_sample(float x) {
  return static_cast<std::int16_t>(std::lrint(std::clamp(x * 32768.0F, -32768.0F, 32767.0F)));
}

}  // namespace

Result<std::unique_ptr<Player>> Player::create(OutputStream& stream) {
  std::unique_ptr<Player> player(new Player(stream));
  if (auto attached = stream.attach(player.get()); !attached) return std::move(attached).take_error();
  return player;
}

Player::~Player() {
  stream_.abort();  // after this the audio thread no longer touches the player
  delete playing_;
  while (auto source = incoming_.pop()) delete *source;
  while (auto source = finished_.pop()) delete *source;
}

Result<void> Player::append(std::unique_ptr<SampleSource> source) {
  collect_finished();
  if (owned_ >= kMaxSources) return make_error("too many sources queued on the player");
  PELMORAN_TRY(auto adapter, SourceAdapter::create(std::move(source), stream_.channels(), stream_.sample_rate()));
  unfinished_.fetch_add(1);
  incoming_.push(adapter.release());  // cannot be full: owned_ bounds both queues
  ++owned_;
  if (!started_) {
    if (auto started = stream_.start(); !started) return started;
    started_ = true;
  }
  return {};
}

std::size_t Player::unfinished() {
  collect_finished();
  return unfinished_.load();
}

void Player::collect_finished() {
  while (auto source = finished_.pop()) {
    delete *source;
    --owned_;
  }
}

void Player::render(std::int16_t* out, unsigned frames) noexcept {
  const unsigned channels = stream_.channels();
  std::array<float, SourceAdapter::kMaxChannels> frame{};
  for (unsigned f = 0; f < frames; ++f) {
    bool written = false;
    while (!written && rendered_frames_ + f >= kLeadInFrames) {
      if (playing_ == nullptr) {
        auto next = incoming_.pop();
        if (!next) break;
        playing_ = *next;
      }
      written = playing_->next_frame(frame.data());
      if (!written) {
        finished_.push(playing_);
        playing_ = nullptr;
        finished_at_[finished_tail_++ % kMaxSources] = rendered_frames_ + f;
      }
    }
    for (unsigned c = 0; c < channels; ++c) out[f * channels + c] = written ? to_stream_sample(frame[c]) : 0;
  }
  rendered_frames_ += frames;
  while (finished_head_ != finished_tail_ &&
         finished_at_[finished_head_ % kMaxSources] + OutputStream::kBufferedFrames <= rendered_frames_) {
    ++finished_head_;
    unfinished_.fetch_sub(1);
  }
}

}  // namespace pelmoran::audio_output
