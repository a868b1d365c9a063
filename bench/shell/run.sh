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
port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
export XDG_DATA_HOME="$work"
WebKitWebDriver --host=127.0.0.1 --port="$port" --replace-on-new-session >"$work/driver.log" 2>&1 &
driver_pid=$!
for _ in $(seq 100); do
  node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' \
    "http://127.0.0.1:$port/status" && break
  sleep 0.1
done
E2E_DRIVER_URL="http://127.0.0.1:$port" node bench/shell/shell_bench.mjs
