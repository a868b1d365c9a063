#!/usr/bin/env bash
# Drives the automation build (build/automation/pelmoran-play) through WebKitWebDriver. Run on a
# display of its own: scripts/with-display tests/real-program/run.sh [test files; all when none]. The driver
# is started here on a free port and stopped by PID; the program keeps its data in a fresh
# temporary XDG_DATA_HOME.
set -euo pipefail
cd "$(dirname "$0")"
root=$(cd ../.. && pwd)
binary="$root/build/automation/pelmoran-play"
[[ -x "$binary" ]] || { echo "real-program: $binary is missing (make automation)" >&2; exit 1; }
[[ -n "${DISPLAY:-}" ]] || { echo "real-program: no DISPLAY (run under scripts/with-display)" >&2; exit 1; }

if [[ ! -f node_modules/.install-stamp || package-lock.json -nt node_modules/.install-stamp ]]; then
  npm ci --no-audit --no-fund --silent
  touch node_modules/.install-stamp
fi

work=$(mktemp -d)
driver_pid=""
pulse_pid=""
cleanup() {
  [[ -n "$driver_pid" ]] && kill "$driver_pid" 2>/dev/null && wait "$driver_pid" 2>/dev/null || true
  [[ -n "$pulse_pid" ]] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null || true
  # The programs' own output, kept for a look after the run.
  [[ -f "$work/driver.log" && -d "$root/build/real-program" ]] && cp "$work/driver.log" "$root/build/real-program/driver.log"
  rm -rf "$work"
}
trap cleanup EXIT

# A private sound server with one null sink, "pelmoran_e2e"; the program and the tests' recorder
# reach it through PULSE_SERVER. Clients never start a server of their own.
pulse="$work/pulse"
bash "$root/scripts/sound-server" "$pulse" pelmoran_e2e &
pulse_pid=$!
export E2E_PULSE_PID=$pulse_pid E2E_SINK=pelmoran_e2e
for _ in $(seq 100); do
  [[ -s "$pulse/environment" ]] && break
  sleep 0.05
done
export PULSE_SERVER="unix:$pulse/native" PULSE_CLIENTCONFIG="$pulse/home/.config/pulse/client.conf"
for _ in $(seq 200); do
  pactl list short sinks 2>/dev/null | grep -q pelmoran_e2e && break
  sleep 0.05
done
pactl list short sinks 2>/dev/null | grep -q pelmoran_e2e || { echo "real-program: the sound server did not start" >&2; cat "$pulse/pulse.log" >&2; exit 1; }

# A certificate made for this run, for 127.0.0.1 only. The automation build trusts exactly this one
# (PELMORAN_AUTOMATION_TRUSTED_CERT), so the test coordinator can speak TLS on loopback.
mkdir -p "$work/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" -keyout "$work/tls/key.pem" -out "$work/tls/cert.pem" 2>/dev/null
export PELMORAN_AUTOMATION_TRUSTED_CERT="$work/tls/cert.pem"
export E2E_TLS_CERT="$work/tls/cert.pem" E2E_TLS_KEY="$work/tls/key.pem"
# The remote-play and update-service addresses the automation build was built with.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$root/build/automation/CMakeCache.txt"; }
export E2E_REMOTE_COORDINATOR_URL=$(cache_value PELMORAN_REMOTE_COORDINATOR_URL)
export E2E_REMOTE_WEB_SERVICE_URL=$(cache_value PELMORAN_REMOTE_WEB_SERVICE_URL)
export E2E_UPDATER_ENDPOINT=$(cache_value PELMORAN_UPDATER_ENDPOINT)

mkdir -p "$work/data"
# The driver starts the program with its own environment, so these reach the program.
export XDG_DATA_HOME="$work/data"
source "$root/scripts/webdriver.sh"
start_webdriver "$work/driver.log"

export E2E_BINARY="$binary"
export E2E_ARTIFACTS="$root/build/real-program"
mkdir -p "$E2E_ARTIFACTS"
# A test that ends the page's web process on purpose notes it here, one line each.
export E2E_WEB_PROCESS_KILLS="$work/web-process-kills"
: >"$E2E_WEB_PROCESS_KILLS"
status=0
npm test --silent -- "$@" || status=$?
# A page whose web process ends is loaded again with its show, so a test may pass across a crash:
# every end the programs logged (their output is in the driver's log) must be one a test caused.
ended=$(grep -c "\[ERROR\] \[SYS\] the page's web process" "$work/driver.log" || true)
killed=$(wc -l <"$E2E_WEB_PROCESS_KILLS")
if ((ended != killed)); then
  echo "real-program: the page's web process ended $ended times; the tests ended it $killed times" >&2
  status=1
fi
if ((status != 0)); then
  echo "--- WebKitWebDriver log" >&2
  tail -50 "$work/driver.log" >&2
fi
exit $status
