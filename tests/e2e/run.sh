#!/usr/bin/env bash
# Drives the automation build (build/automation/pelmoran-play) through WebKitWebDriver. Run on a
# display of its own: scripts/with-display tests/e2e/run.sh [test files; all when none]. The driver
# is started here on a free port and stopped by PID; the program keeps its data in a fresh
# temporary XDG_DATA_HOME.
set -euo pipefail
cd "$(dirname "$0")"
root=$(cd ../.. && pwd)
binary="$root/build/automation/pelmoran-play"
[[ -x "$binary" ]] || { echo "e2e: $binary is missing (make automation)" >&2; exit 1; }
[[ -n "${DISPLAY:-}" ]] || { echo "e2e: no DISPLAY (run under scripts/with-display)" >&2; exit 1; }

if [[ ! -f node_modules/.install-stamp || package-lock.json -nt node_modules/.install-stamp ]]; then
  npm ci --no-audit --no-fund --silent
  touch node_modules/.install-stamp
fi

work=$(mktemp -d)
driver_pid=""
cleanup() {
  [[ -n "$driver_pid" ]] && kill "$driver_pid" 2>/dev/null && wait "$driver_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
mkdir -p "$work/data"
# The driver starts the program with its own environment, so these reach the program.
export XDG_DATA_HOME="$work/data"
WebKitWebDriver --host=127.0.0.1 --port="$port" --replace-on-new-session >"$work/driver.log" 2>&1 &
driver_pid=$!
for _ in $(seq 100); do
  node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' \
    "http://127.0.0.1:$port/status" && break
  sleep 0.1
done

export E2E_DRIVER_URL="http://127.0.0.1:$port"
export E2E_BINARY="$binary"
export E2E_ARTIFACTS="$root/build/e2e"
mkdir -p "$E2E_ARTIFACTS"
status=0
npm test --silent -- "$@" || status=$?
if ((status != 0)); then
  echo "--- WebKitWebDriver log" >&2
  tail -50 "$work/driver.log" >&2
fi
exit $status
