#include "audio/audio_analysis.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <thread>

#include "audio/audio_decoder.h"
#include "audio/audio_progress.h"
#include "audio/resampled_audio.h"
#include "audio/waveform.h"
#include "platform/core/result_macros.h"
#include "platform/logging/log.h"
#include "platform/runtime/blocking_pool.h"

namespace pelmoran::audio {
namespace {

constexpr std::size_t kReadChunkFrames = 4096;
constexpr std::size_t kMinGrowth = std::size_t{1} << 20;  // samples
constexpr double kFallbackSamplesPerByte = 0.5;
// No accepted format plausibly holds more samples per byte of file than this (MP3 at 32 kb/s
// stereo holds about 22), so a header claiming more cannot make us reserve beyond it.
constexpr std::uint64_t kMaxReservedSamplesPerByte = 32;
constexpr double kFinalPercent = 100;
// Decoding is CPU-bound: a quarter of the cores, at background priority, lets a show's files
// decode side by side while cues, the page and the runtime keep the processor when they need it.
// A file whose read stalls (a hung share) gives its place up after the pool's stall limit.
constexpr unsigned kCoresPerAnalysisThread = 4;
constexpr unsigned kMaxAnalysisThreads = 4;

runtime::BlockingPool& analysis_pool() {
  static auto* pool = new runtime::BlockingPool(  // never destroyed: analyses may run at exit
      std::clamp(std::thread::hardware_concurrency() / kCoresPerAnalysisThread, 1U, kMaxAnalysisThreads),
      runtime::PoolPriority::Background);
  return *pool;
}

// The shortest text that reads back as the same float, as a double, so the JSON writer prints
// "0.3" rather than the widened 0.30000001192092896.
double float_for_json(float value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  double widened = value;
  std::from_chars(text, written.ptr, widened);
  return widened;
}

void send_progress(AppHandle* window, const std::string& id, double percent) {
  if (window == nullptr) return;
  try {
    window->emit(kAudioProgressEvent, audio_progress_to_json({id, percent}));
  } catch (const std::exception& e) {
    // An event that cannot be sent changes nothing in the analysis.
    logging::debug("pelmoran::audio", "audio-progress not sent: {}", e.what());
  } catch (...) {
    logging::debug("pelmoran::audio", "audio-progress not sent");
  }
}

std::size_t saturating_count(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

// The header's count decides the reservation only up to what the file's size can hold; the
// decoded count decides the result.
std::size_t samples_to_reserve(double expected, std::optional<std::uint64_t> file_size) {
  if (!file_size) return 0;
  const std::uint64_t bound = *file_size > std::numeric_limits<std::uint64_t>::max() / kMaxReservedSamplesPerByte
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : *file_size * kMaxReservedSamplesPerByte;
  return static_cast<std::size_t>(std::min<std::uint64_t>(saturating_count(expected), bound));
}

// First touches of fresh memory dominated analysis time (one fault per 4 KiB page), so a sample
// buffer asks for transparent huge pages before anything is written to it.
void advise_huge_pages([[maybe_unused]] const std::vector<std::int16_t>& samples) {
#if defined(__linux__)
  if (samples.capacity() == 0) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(samples.data());
  const std::uintptr_t end = begin + samples.capacity() * sizeof(std::int16_t);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  if (end > first) madvise(reinterpret_cast<void*>(first), (end - first) / page * page, MADV_HUGEPAGE);
#endif
}

void reserve_samples(std::vector<std::int16_t>& samples, std::size_t capacity) {
  if (capacity <= samples.capacity()) return;
  std::vector<std::int16_t> grown;
  grown.reserve(capacity);
  advise_huge_pages(grown);
  grown.insert(grown.end(), samples.begin(), samples.end());
  samples.swap(grown);
}

Result<std::shared_ptr<const CachedAudio>> decode_file(const std::string& path, AppHandle* window,
                                                       const std::string& id) {
  PELMORAN_TRY(AudioFile file, AudioFile::open(path));
  const std::optional<std::uint64_t> size = file.size();
  PELMORAN_TRY(AudioDecoder decoder, AudioDecoder::open(std::move(file)));

  auto audio = std::make_shared<CachedAudio>();
  audio->channels = decoder.channels();
  audio->sample_rate = decoder.sample_rate();
  const double per_second = static_cast<double>(audio->sample_rate) * audio->channels;

  double expected = size ? static_cast<double>(*size) * kFallbackSamplesPerByte : 0.0;
  if (const auto frames = decoder.total_frames()) {
    expected = static_cast<double>(*frames) * audio->channels;
    reserve_samples(audio->samples, samples_to_reserve(expected, size));
  }

  ProgressMeter meter(expected, static_cast<std::uint64_t>(per_second * 0.5));
  std::vector<std::int16_t> chunk(kReadChunkFrames * audio->channels);
  std::vector<std::int16_t>& samples = audio->samples;
  while (const std::size_t got = decoder.read(chunk)) {
    if (samples.size() + got > samples.capacity())
      reserve_samples(samples, std::max(2 * samples.capacity(), samples.size() + std::max(got, kMinGrowth)));
    samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    meter.advance(got, [&](double percent) { send_progress(window, id, percent); });
  }
  return std::shared_ptr<const CachedAudio>(std::move(audio));
}

// Ends one caller's decode of a path on every way out of it, an exception included: stores the
// audio when there is some, forgets the decode, then wakes whoever waits for the same path.
class DecodeClaim {
 public:
  DecodeClaim(AudioCache& cache, std::string path, std::shared_ptr<DecodeInProgress> progress)
      : cache_(cache), path_(std::move(path)), progress_(std::move(progress)) {}
  DecodeClaim(const DecodeClaim&) = delete;
  DecodeClaim& operator=(const DecodeClaim&) = delete;
  ~DecodeClaim() {
    if (auto guard = cache_.lock()) {
      if (audio_) (*guard)->decoded.emplace(path_, audio_);
      (*guard)->decoding.erase(path_);
    }
    progress_->done.set_value();
  }
  void keep(std::shared_ptr<const CachedAudio> audio) { audio_ = std::move(audio); }

 private:
  AudioCache& cache_;
  std::string path_;
  std::shared_ptr<DecodeInProgress> progress_;
  std::shared_ptr<const CachedAudio> audio_;
};

// The path's cached audio, decoded first unless the cache holds it. The lock is held only to look
// up and to insert. A caller that finds the path being decoded waits for that decode and then
// looks again: it takes the stored entry, or decodes itself when that decode failed.
Result<std::shared_ptr<const CachedAudio>> cached_or_decoded(AudioCache& cache, const std::string& path,
                                                             AppHandle* window, const std::string& id) {
  for (;;) {
    std::shared_future<void> running;
    std::shared_ptr<DecodeInProgress> claimed;
    {
      PELMORAN_TRY(auto guard, cache.lock());
      if (const auto found = guard->decoded.find(path); found != guard->decoded.end()) return found->second;
      if (const auto busy = guard->decoding.find(path); busy != guard->decoding.end()) {
        running = busy->second->finished;
      } else {
        claimed = std::make_shared<DecodeInProgress>();
        guard->decoding.emplace(path, claimed);
      }
    }
    if (running.valid()) {
      // Takes no processor, and that decode may be stalled on its file: the place goes to others.
      const runtime::OutsideWait waiting;
      running.wait();
      continue;
    }
    DecodeClaim claim(cache, path, std::move(claimed));
    PELMORAN_TRY(auto audio, decode_file(path, window, id));
    claim.keep(audio);
    return audio;
  }
}

}  // namespace

Json audio_progress_to_json(const AudioProgress& progress) {
  return Json{{"id", progress.id}, {"progress", progress.progress}};
}

Json audio_analysis_to_json(const AudioAnalysis& analysis) {
  Json waveform = Json::array();
  for (const float value : analysis.waveform) waveform.push_back(float_for_json(value));
  return Json{{"duration_secs", analysis.duration_secs}, {"waveform", std::move(waveform)}};
}

Result<AudioAnalysis> decode_and_analyze(AppHandlePtr window, std::string id, std::string path) {
  return decode_and_analyze(AUDIO_CACHE, std::move(window), std::move(id), std::move(path));
}

Result<AudioAnalysis> decode_and_analyze(AudioCache& cache, AppHandlePtr window, std::string id, std::string path) {
  PELMORAN_TRY(std::shared_ptr<const CachedAudio> audio, cached_or_decoded(cache, path, window.get(), id));
  resample_to_rates_in_use(audio);
  AudioAnalysis analysis;
  analysis.duration_secs = audio_duration_secs(audio->samples.size(), audio->channels, audio->sample_rate);
  const std::vector<float> peaks = block_peaks(audio->samples, audio->channels, audio->sample_rate);
  send_progress(window.get(), id, kFinalPercent);
  analysis.waveform = waveform_points(peaks, waveform_point_count(analysis.duration_secs));
  return analysis;
}

Result<Json> analyze_audio_file(AppHandlePtr window, std::string id, std::string path) {
  try {
    PELMORAN_TRY(AudioAnalysis analysis, decode_and_analyze(std::move(window), std::move(id), std::move(path)));
    return audio_analysis_to_json(analysis);
  } catch (const std::exception& e) {
    // Out of memory, most likely: nothing was stored, and the page gets an answer instead of a
    // call that never ends.
    return make_error(std::string("Failed to analyze audio: ") + e.what());
  }
}

runtime::Task<Result<Json>> analyze_audio_file_on_pool(AppHandlePtr window, std::string id, std::string path) {
  // Marked from now, not from when the pool takes it up: a cue pressed while the analysis still
  // waits its turn then waits for it instead of failing.
  auto request = std::make_shared<const AnalysisRequest>(AUDIO_CACHE, path);
  auto job = [request = std::move(request), window = std::move(window), id = std::move(id),
              path = std::move(path)]() mutable {
    return analyze_audio_file(std::move(window), std::move(id), std::move(path));
  };
  co_return co_await analysis_pool().run(std::move(job));
}

}  // namespace pelmoran::audio
