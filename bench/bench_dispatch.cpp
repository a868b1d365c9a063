// Reading and routing a full "play_audio" call (five eq bands, gate) up to its body.
#include <benchmark/benchmark.h>

#include "dispatch/dispatch_command.h"

namespace {

// Parsed once before any benchmark runs, so parsing the JSON text is not part of the timed loop.
const pelmoran::Json kPayload = pelmoran::Json::parse(R"({
  "deviceId": "audio-out-0", "filePath": "/shows/demo/kick.wav", "sessionId": "cue-1f2e3d4c",
  "offsetSecs": 0.25, "durationSecs": 12.5, "volume": 0.8, "pan": -35, "isEnabled": true,
  "eqEnabled": true,
  "eq": {"lowcut": {"freq": 80, "gain": 0, "type": "lowcut", "enabled": true},
         "low": {"freq": 200, "gain": 2.5, "type": "lowshelf", "enabled": true},
         "mid": {"freq": 1000, "gain": -3, "type": "peaking", "enabled": true},
         "high": {"freq": 5000, "gain": 1.5, "type": "highshelf", "enabled": false},
         "highcut": {"freq": 16000, "gain": 0, "type": "highcut", "enabled": true}},
  "gateEnabled": true, "gate": {"threshold": -40, "attack": 5, "hold": 50, "release": 100},
  "compEnabled": false})");

void BM_DispatchPlayAudio(benchmark::State& state) {
  for (auto _ : state) {
    // Built anew each iteration from the parsed payload with an empty third member. The callback
    // only keeps the result from being optimised away.
    pelmoran::dispatch::CommandCall call{
        "play_audio", kPayload, {}, [](pelmoran::Result<pelmoran::Json> r) { benchmark::DoNotOptimize(r); }};
    benchmark::DoNotOptimize(pelmoran::dispatch::dispatch_command(call));
  }
}
// Five repetitions, with only their aggregate figures reported.
BENCHMARK(BM_DispatchPlayAudio)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
