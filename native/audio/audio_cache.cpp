/*
 * Looks up decoded audio in the cache and lets a caller wait for audio whose decode is running or
 * whose analysis is still queued. AnalysisRequest registers its path under requested for its own
 * lifetime. On destruction it removes that entry and signals done. await_cached_audio waits on a
 * decoding entry first, otherwise on a requested one. After each wake it looks the path up again.
 */
#include "audio/audio_cache.h"

#include <chrono>

#include "platform/core/result_macros.h"

namespace pelmoran::audio {
namespace {

constexpr auto kStopPoll = std::chrono::milliseconds(10);

}  // namespace

Result<std::shared_ptr<const CachedAudio>> get_cached_audio(const std::string& path) {
  return get_cached_audio(AUDIO_CACHE, path);
}

Result<std::shared_ptr<const CachedAudio>> get_cached_audio(AudioCache& cache, const std::string& path) {
  PELMORAN_TRY(auto guard, cache.lock());
  const auto found = guard->decoded.find(path);
  if (found == guard->decoded.end()) return make_error(kAudioNotCached);
  return found->second;
}

Result<std::shared_ptr<const CachedAudio>> await_cached_audio(const std::string& path,
                                                              const std::function<bool()>& stopped) {
  return await_cached_audio(AUDIO_CACHE, path, stopped);
}

Result<std::shared_ptr<const CachedAudio>> await_cached_audio(AudioCache& cache, const std::string& path,
                                                              const std::function<bool()>& stopped) {
  for (;;) {
    std::shared_future<void> running;
    {
      PELMORAN_TRY(auto guard, cache.lock());
      if (const auto found = guard->decoded.find(path); found != guard->decoded.end()) return found->second;
      if (const auto busy = guard->decoding.find(path); busy != guard->decoding.end())
        running = busy->second->finished;
      else if (const auto asked = guard->requested.find(path); asked != guard->requested.end())
        running = asked->second->finished;
      else
        return make_error(kAudioNotCached);
    }
    // Polls every 10 ms so that stopped() is checked. Once stopped, it answers the cache's current
    // entry or kAudioNotCached instead of waiting on.
    while (running.wait_for(kStopPoll) != std::future_status::ready)
      if (stopped()) return get_cached_audio(cache, path);
  }
}

AnalysisRequest::AnalysisRequest(AudioCache& cache, std::string path)
    : cache_(cache), path_(std::move(path)), progress_(std::make_shared<DecodeInProgress>()) {
  // When the lock cannot be taken nothing is registered, yet the destructor still signals done.
  if (auto guard = cache_.lock()) (*guard)->requested.emplace(path_, progress_);
}

AnalysisRequest::~AnalysisRequest() {
  if (auto guard = cache_.lock()) {
    // Only this request's own entry is erased, found by its progress pointer, when other requests
    // share the path.
    auto [first, last] = (*guard)->requested.equal_range(path_);
    for (; first != last; ++first)
      if (first->second == progress_) {
        (*guard)->requested.erase(first);
        break;
      }
  }
  // Signalled after the entry is gone, so a woken waiter's fresh lookup no longer finds this
  // request.
  progress_->done.set_value();
}

}  // namespace pelmoran::audio
