#!/usr/bin/env bash
# The show benchmarks through the automation build, with the e2e harness's services (run from
# `make bench`, or: bash bench/show/run.sh [benchmark files under bench/show; all when none]).
# show.bench.js: cue timing of 20 presses; big_show.bench.js: opening and saving big shows;
# press_spread.bench.js: how far apart the cues of one press land at the monitor;
# dashboard.bench.js: a press on 10 against 1000 buttons.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset automation >/dev/null
cmake --build --preset automation -j 8 >/dev/null
benches=("$@")
((${#benches[@]})) || benches=(show.bench.js big_show.bench.js press_spread.bench.js dashboard.bench.js)
bash scripts/with-display bash tests/real-program/run.sh "${benches[@]/#/../../bench/show/}"
