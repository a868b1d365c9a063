// "analyze_audio_file": decodes a sound file into the process-wide cache (once per path text),
// reports "audio-progress" events on the way, and answers the file's duration and peak waveform.
// The command awaits its analysis on the process's own analysis pool (a few threads, so a show's
// files decode side by side without occupying the runtime's workers). Analyses of different paths
// run in parallel; a second analysis of a path being decoded waits for that decode and uses its
// entry. The cache lock is held only for lookups and the insertion, so playback never waits for
// another file's decode; a cue of a file whose analysis is queued or running waits for it
// (await_cached_audio). A file whose read stalls holds its pool thread but not its place: the
// other files' analyses go on. decode_and_analyze and analyze_audio_file block their calling
// thread; any thread.
#pragma once

#include <string>
#include <vector>

#include "audio/audio_cache.h"
#include "platform/core/app_handle.h"
#include "platform/core/json.h"
#include "platform/core/result.h"
#include "platform/runtime/runtime.h"

namespace pelmoran::audio {

inline constexpr const char* kAudioProgressEvent = "audio-progress";

struct AudioProgress {
  std::string id;
  double progress = 0;  // whole percent: 1..98 while decoding, 100 at the end
};

struct AudioAnalysis {
  double duration_secs = 0;
  std::vector<float> waveform;  // peaks from 0 to 1, 500 to 60000 of them
};

Json audio_progress_to_json(const AudioProgress& progress);
Json audio_analysis_to_json(const AudioAnalysis& analysis);

// Decodes `path` unless the cache holds it, then computes its analysis. `window` may be null:
// then no event is sent.
Result<AudioAnalysis> decode_and_analyze(AppHandlePtr window, std::string id, std::string path);
Result<AudioAnalysis> decode_and_analyze(AudioCache& cache, AppHandlePtr window, std::string id, std::string path);

// The command body: the analysis as JSON, or the error text. Never throws.
Result<Json> analyze_audio_file(AppHandlePtr window, std::string id, std::string path);

// The command as the runtime runs it: analyze_audio_file queued on the analysis pool, awaited
// without holding a runtime worker.
runtime::Task<Result<Json>> analyze_audio_file_on_pool(AppHandlePtr window, std::string id, std::string path);

}  // namespace pelmoran::audio
