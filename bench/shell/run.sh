#!/usr/bin/env bash
# The shell benchmarks: builds what they need, then runs bench/shell/shell_bench.mjs with
# WebKitWebDriver on a display of its own. Run from `make bench` (or: scripts/with-display bench/shell/run.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
[[ -n "${DISPLAY:-}" ]] || exec bash scripts/with-display bash "$0"
cmake --build --preset default --target pelmoran_play bare_webkit >/dev/null
cmake --preset automation >/dev/null
cmake --build --preset automation --target pelmoran_play shell_event_host >/dev/null

work=$(mktemp -d)
driver_pid=""
cleanup() {
  [[ -n "$driver_pid" ]] && kill "$driver_pid" 2>/dev/null && wait "$driver_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME="$work"
source scripts/webdriver.sh
start_webdriver "$work/driver.log"
node bench/shell/shell_bench.mjs
