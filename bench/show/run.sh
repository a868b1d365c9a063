#!/usr/bin/env bash
# The show benchmark: cue timing of 20 presses through the automation build, with the e2e
# harness's services (run from `make bench`, or: bash bench/show/run.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset automation >/dev/null
cmake --build --preset automation >/dev/null
bash scripts/with-display bash tests/real-program/run.sh ../../bench/show/show.bench.js
