# Sourced by the scripts that drive the program through WebKitWebDriver (tests/real-program/run.sh,
# bench/shell/run.sh). start_webdriver LOG starts the driver on a free loopback port with the
# caller's environment (which it hands to the program it starts), waits until it answers, and sets
# driver_pid and E2E_DRIVER_URL; the caller stops it by that PID.
start_webdriver() {
  local log=$1 port
  port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
  WebKitWebDriver --host=127.0.0.1 --port="$port" --replace-on-new-session >"$log" 2>&1 &
  driver_pid=$!
  for _ in $(seq 100); do
    node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' \
      "http://127.0.0.1:$port/status" && break
    sleep 0.1
  done
  export E2E_DRIVER_URL="http://127.0.0.1:$port"
}
