/*
 * Keeps one resampled copy of each decoded file per output rate, made by a single background
 * worker that starts with the first queued job. at_rate answers from a map keyed by the file's
 * address and rate, and queues what is missing. The first request for a rate also queues every
 * file in AUDIO_CACHE, behind the cued one. The worker takes jobs from the front of a deque,
 * converts with the store's lock released, and puts the result back into the map; a failed job
 * leaves an empty copy. resample_audio drives RateConverter in fixed chunks and rounds its float
 * output back to 16-bit samples.
 */
#include "audio/resampled_audio.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio_output/rate_converter.h"
#include "platform/logging/log.h"
#include "platform/runtime/blocking_pool.h"
#include "platform/runtime/thread_priority.h"

namespace pelmoran::audio {
namespace {

constexpr std::string_view kLogTarget = "pelmoran::audio";
// Frames passed to the converter and taken back per call; the float buffer holds this many frames
// of every channel.
constexpr std::size_t kChunkFrames = 8192;

// Scales by 32768, rounds to the nearest integer and clamps: 0.5 gives 16384, 1.0 gives 32768 and
// is clamped to 32767, and -1.0 gives -32768.
std::int16_t to_sample(float x) {
  return static_cast<std::int16_t>(std::clamp(std::nearbyint(x * 32768.0F), -32768.0F, 32767.0F));
}

class ResampledStore {
 public:
  static ResampledStore& instance() {
    static auto* store = new ResampledStore();  // NOLINT: never destroyed, detached sessions use it at exit
    return *store;
  }

  // While the rate is known, the answer comes under the store's lock alone. A key already in the
  // map with no copy (queued, being made or failed) returns none and is not moved up the queue;
  // only a key not yet in the map is queued at the front.
  std::shared_ptr<const CachedAudio> at_rate(const std::shared_ptr<const CachedAudio>& file, std::uint32_t rate) {
    const std::shared_ptr<const CachedAudio> itself = file->sample_rate == rate ? file : nullptr;
    {
      std::lock_guard lock(mutex_);
      if (rates_.contains(rate)) {
        if (itself) return itself;
        if (const auto found = copies_.find({file.get(), rate}); found != copies_.end()) return found->second.copy;
        queue_locked(file, rate, /*first=*/true);
        return nullptr;
      }
    }
    // A rate's first use: every cached file is wanted at it, the cued one first. The store's lock
    // is not held while the cache's is.
    std::vector<std::shared_ptr<const CachedAudio>> cached;
    // The file list is copied while only the cache's lock is held and queued after that lock is
    // released, so the two locks are never nested.
    if (auto entries = AUDIO_CACHE.lock())
      for (const auto& [path, audio] : (*entries)->decoded) cached.push_back(audio);
    std::lock_guard lock(mutex_);
    // Two callers can both reach this for a new rate; queue_locked drops duplicates, so each file
    // is still queued once, and the cued file met again in `cached` is skipped.
    rates_.insert(rate);
    queue_locked(file, rate, /*first=*/true);
    for (const auto& other : cached) queue_locked(other, rate, false);
    if (itself) return itself;
    const auto found = copies_.find({file.get(), rate});
    return found != copies_.end() ? found->second.copy : nullptr;
  }

  std::uint64_t made() {
    std::lock_guard lock(mutex_);
    return made_;
  }
  // A conversion under way counts as one job, though it has already left waiting_.
  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return waiting_.size() + (making_ ? 1 : 0);
  }

  void to_rates_in_use(const std::shared_ptr<const CachedAudio>& file) {
    std::lock_guard lock(mutex_);
    for (const std::uint32_t rate : rates_) queue_locked(file, rate, false);
  }

 private:
  using Key = std::pair<const CachedAudio*, std::uint32_t>;
  struct Copy {
    std::shared_ptr<const CachedAudio> file;  // kept, so that its address names it for good
    std::shared_ptr<const CachedAudio> copy;  // none until made (or when it could not be)
  };

  ResampledStore() = default;

  // Under mutex_. A file and rate are queued once; `first` goes before the others waiting (a cued
  // file that waits already is moved there).
  void queue_locked(const std::shared_ptr<const CachedAudio>& file, std::uint32_t rate, bool first) {
    // Nothing is made at the file's own rate, and a file with no channels or no rate is never
    // queued, since resample_audio divides by the channel count.
    if (file->sample_rate == rate || file->channels == 0 || file->sample_rate == 0) return;
    // emplace fails for a key already in the map. The job is then still waiting (moved to the
    // front when `first`), or it is being made or done and is left alone.
    if (!copies_.emplace(Key{file.get(), rate}, Copy{file, nullptr}).second) {
      const auto waiting = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& job) {
        return job.first.get() == file.get() && job.second == rate;
      });
      // rotate moves the one waiting job to the front and keeps the others in their order.
      if (first && waiting != waiting_.end()) std::rotate(waiting_.begin(), waiting, waiting + 1);
      return;
    }
    if (first)
      waiting_.emplace_front(file, rate);
    else
      waiting_.emplace_back(file, rate);
    // If the thread cannot be created, the job stays in waiting_ and the flag stays false, so the
    // next new job tries again.
    if (!worker_started_) {
      try {
        std::thread([this] { work(); }).detach();
        worker_started_ = true;
      } catch (const std::exception& e) {  // sessions keep converting as they play
        logging::warn(kLogTarget, "the resampling thread could not be started: {}", e.what());
        return;
      }
    }
    // The worker sleeps on ready_ while the queue is empty.
    ready_.notify_one();
  }

  void work() {
    runtime::lower_thread_priority();
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return !waiting_.empty(); });
      auto [file, rate] = std::move(waiting_.front());
      waiting_.pop_front();
      // making_ keeps pending() counting the job while the lock is released for the conversion.
      making_ = true;
      lock.unlock();
      std::shared_ptr<const CachedAudio> copy;
      try {
        auto made = resample_audio(*file, rate);
        if (made)
          copy = std::move(*made);
        else
          logging::warn(kLogTarget, "a file could not be resampled to {} Hz: {}", rate, made.error());
      } catch (const std::exception& e) {  // out of memory: the file is converted as it plays
        logging::warn(kLogTarget, "a file could not be resampled to {} Hz: {}", rate, e.what());
      }
      lock.lock();
      making_ = false;
      if (copy) ++made_;
      // The entry exists since the job was queued. A null copy left here is what at_rate then
      // returns, and queue_locked does not queue that key again, so the file is converted as it
      // plays.
      copies_[{file.get(), rate}].copy = std::move(copy);
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::map<Key, Copy> copies_;  // made, or queued or under way (no copy yet)
  std::set<std::uint32_t> rates_;
  std::deque<std::pair<std::shared_ptr<const CachedAudio>, std::uint32_t>> waiting_;
  bool worker_started_ = false;
  bool making_ = false;
  std::uint64_t made_ = 0;
};

}  // namespace

std::shared_ptr<const CachedAudio> audio_at_rate(const std::shared_ptr<const CachedAudio>& file, std::uint32_t rate) {
  return ResampledStore::instance().at_rate(file, rate);
}

void resample_to_rates_in_use(const std::shared_ptr<const CachedAudio>& file) {
  ResampledStore::instance().to_rates_in_use(file);
}

std::uint64_t resampled_copies_made() { return ResampledStore::instance().made(); }
std::size_t resampled_copies_pending() { return ResampledStore::instance().pending(); }

Result<std::shared_ptr<const CachedAudio>> resample_audio(const CachedAudio& file, std::uint32_t rate) {
  const unsigned channels = file.channels;
  auto converter = audio_output::RateConverter::create(channels, file.sample_rate, rate);
  if (!converter) return std::move(converter).take_error();
  // Interleaved samples to frames: 88200 stereo samples are 44100 frames.
  const std::size_t in_frames = file.samples.size() / channels;
  auto copy = std::make_shared<CachedAudio>();
  copy->channels = file.channels;
  copy->sample_rate = rate;
  // Room for the expected output plus one frame, so the pushes below rarely reallocate.
  copy->samples.reserve((audio_output::RateConverter::converted_length(in_frames, file.sample_rate, rate) + 1) *
                        channels);
  std::vector<float> converted(kChunkFrames * channels);
  std::size_t at = 0;
  for (;;) {
    // Once all input is taken, the converter is called with no input and a count of 0, to drain
    // what it still holds.
    const bool input_left = at < in_frames;
    const auto done = (*converter)
                          ->convert(input_left ? file.samples.data() + at * channels : nullptr,
                                    std::min(kChunkFrames, in_frames - at), converted.data(), kChunkFrames);
    at += done.in_frames;
    for (std::size_t i = 0; i < done.out_frames * channels; ++i) copy->samples.push_back(to_sample(converted[i]));
    // Ends only when draining gives no more frames.
    if (!input_left && done.out_frames == 0) break;
    // With input left, a call that takes and gives nothing would loop for ever, so it ends as an
    // error.
    if (input_left && done.in_frames == 0 && done.out_frames == 0) return make_error("the resampler stopped");
  }
  return std::shared_ptr<const CachedAudio>(std::move(copy));
}

}  // namespace pelmoran::audio
